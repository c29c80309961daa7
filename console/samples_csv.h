// The result's every sleep as CSV, one line per sleep.
#pragma once

#include "result.h"

#include <string>

// Run and index count from 1; measured by mechanism, each line begins with
// the mechanism's name. Each sleep ends `ended_ns` after the measurement
// began, on CPU `cpu` (empty where the system cannot say).
inline constexpr const char* SamplesCsvHeader = "run,request_ms,index,duration_ns,ended_ns,cpu";
std::string SamplesCsv(const Result& result);
