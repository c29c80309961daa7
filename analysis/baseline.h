// A measurement kept for later comparison (--save-baseline, --baseline):
// what it was made on and every sleep of every row (or a long row's tally),
// as the comparisons read it; its file is the report layer's.
#pragma once

#include "sleep_statistics.h"

#include <cstddef>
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
    // Which of the baseline's measurements it is of, from 0 (the oldest).
    std::size_t measurement = 0;
};

// A baseline holds at most this many measurements made at different times
// (--add-to-baseline), the oldest given up first: a comparison takes how
// they varied as the machine's drift from run to run.
inline constexpr std::size_t MostBaselineMeasurements = 10;

// What a baseline made of a replayed samples file says of the platform and
// phase its sleeps were made on and at: the file does not say.
inline constexpr const char* ReplayedOs = "unknown (replayed)";
inline constexpr const char* ReplayedPhase = "unknown";

struct Baseline {
    std::string version; // of the program that made it
    std::string os; // "Linux", "Windows"
    std::string phase; // "back-to-back", "random"
    std::string timer; // as measured, for people
    std::vector<BaselineRow> rows; // each measurement's in turn
    std::size_t measurements = 1;
};

// `earlier` with `latest`'s rows as its newest measurement, the oldest given
// up beyond MostBaselineMeasurements; the heading lines are `latest`'s. An
// `earlier` without rows holds no measurement.
Baseline AddedTo(const Baseline& earlier, Baseline latest);
