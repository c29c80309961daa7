// What the text says of a measurement on every CPU at once (--cpus): each
// row's statistics a line per CPU, the longest sleeps with their CPUs, why
// each CPU's sleeps were late, and the verdict across the CPUs. Part of
// the text view.
#pragma once

#include "result.h"

#include <string>

// The tables and sentences, each line within 80 columns.
std::string CpuTables(const Result& result);
