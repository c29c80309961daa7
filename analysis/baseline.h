// A measurement kept for later comparison (--save-baseline, --baseline):
// what it was made on and every sleep of every row (or a long row's tally),
// as the comparisons read it; its file is the report layer's.
#pragma once

#include "sleep_statistics.h"

#include <cstdint>
#include <string>
#include <vector>

struct BaselineRow {
    std::string mechanism; // "sleep" for the classic run
    std::int64_t requestNs = 0;
    SleepDistribution sleeps; // every sleep sorted, or the tally of them
    // Each block's p50 and p99 in the order measured (RowBlocks), so that a
    // later comparison knows how much the machine varied then.
    std::vector<std::int64_t> blockP50Ns;
    std::vector<std::int64_t> blockP99Ns;
};

struct Baseline {
    std::string version; // of the program that made it
    std::string os; // "Linux", "Windows"
    std::string phase; // "back-to-back", "random"
    std::string timer; // as measured, for people
    std::vector<BaselineRow> rows;
};
