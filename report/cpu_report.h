// What the text says of a measurement on every CPU at once (--cpus): each
// row's statistics a line per CPU, the longest sleeps with their CPUs, why
// each CPU's sleeps were late, and the verdict across the CPUs.
#pragma once

#include "result.h"

#include <string>

// The tables and sentences, each line within 80 columns.
std::string CpuTables(const Result& result);
// One row's verdict across the CPUs in a sentence, without its row's name:
// "CPU 3 (isolated, nohz_full) p99 1.812 ms against 1.104 to 1.131 ms on
// the other 14, worse beyond the noise".
std::string CpuVerdictText(const CpuVerdict& verdict, const SystemFacts& facts);
// What the system says of a CPU, for a sentence: "isolated, nohz_full";
// empty where it says nothing that sets it apart.
std::string CpuFactsText(std::uint32_t cpu, const SystemFacts& facts);
