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
// Whether the report's closing verdict is the one across the CPUs (beside a
// load it is the load's).
bool VerdictIsAcrossCpus(const Result& result);
// Whether each row's verdict across the CPUs is listed apart: not where the
// closing verdict states the only one, so that none is said twice.
bool CpuVerdictsListed(const Result& result);
// The closing verdict across the CPUs: one row's in full ("Across 2 CPUs at
// once, 1 ms sleeps: no CPU stands out (…)."); of several rows, what the
// list above it found, counted: each CPU named worse with its rows, the
// rows where none stands out, those too short to compare.
std::string CpusVerdictSentence(const Result& result);
