// The result's every sleep as CSV, one line per sleep.
#pragma once

#include "result.h"

#include <string>

// Run and index count from 1; measured by mechanism, each line begins with
// the mechanism's name.
inline constexpr const char* SamplesCsvHeader = "run,request_ms,index,duration_ns";
std::string SamplesCsv(const Result& result);
