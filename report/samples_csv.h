// Every sleep as CSV, one line per sleep, written as the sleeps are taken
// in, so that a run of hours keeps none of them in memory.
#pragma once

#include "recorded_runs.h"

#include <string>

// Run and index count from 1; measured by mechanism, each line begins with
// the mechanism's name, and on every CPU at once (--cpus) then with the CPU
// its thread was pinned to (`thread_cpu`). Each sleep ends `ended_ns` after
// the measurement began, on CPU `cpu` (empty where the system cannot say).
inline constexpr const char* SamplesCsvHeader = "run,request_ms,index,duration_ns,ended_ns,cpu";
std::string SamplesCsvFirstLine(bool byMechanism, bool byCpu = false);
// The block's lines, appended to `csv`, each beginning with the block's
// mechanism where it has one (a measurement by mechanism).
void AppendSamplesCsv(std::string& csv, const SampleBlock& block);
