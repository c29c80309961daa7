// The verdicts in words, as every view says them: the closing sentence,
// each row's verdict across the CPUs, and the headings and findings of the
// comparisons and the conditions.
#pragma once

#include "result.h"

#include <cstdint>
#include <string>
#include <vector>

// The answer in one sentence, for the first row: how long the sleep lasts
// and at which timer setting, or which way of sleeping is closest.
std::string VerdictSentence(const Result& result);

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

// The headings of the comparisons (the load's, the baseline's) and the
// conditions, each a sentence.
std::string LoadHeading(const Result& result);
std::string BaselineHeading(const Result& result);
std::string ThresholdsHeading(const Result& result);
// The rows only one side has, and what the comparison found (how many rows
// were called what; what --max-regression found), each a sentence of its
// own; with a baseline only.
std::vector<std::string> BaselineNotes(const Result& result);
std::vector<std::string> BaselineSummary(const Result& result);
