// What one row says over the ways of sleeping measured side by side, and
// across the CPUs measured at once, each by the noise rule.
#pragma once

#include "mechanisms.h"
#include "noise_rule.h"
#include "row_figures.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What one row says over the ways of sleeping, by the noise rule
// (CompareBlocks, the rank test over blocks): a mechanism is closest when
// its blocks' medians lie nearer the request than every other's beyond the
// noise, and its p99 is longer than none other's by the tail test
// (CompareTails, at TailAlpha). Where the medians do not
// differ so, there is no meaningful difference; where the closest median
// has the longer tail, the row is mixed; where a pair has too few blocks for
// the test, it cannot tell. One way alone is just that.
struct RowVerdict {
    enum class Kind { Alone, Closest, NoDifference, Mixed, CannotTell } kind = Kind::Alone;
    std::int64_t requestNs = 0;
    const MechanismResult* best = nullptr; // the closest median, in any case
    const MechanismResult* lowerTail = nullptr; // Mixed: the shorter p99
    FigureComparison unsure; // CannotTell: the medians' comparison that could not tell
};
// The stable names of the kinds, for scripts.
const char* VerdictKindName(RowVerdict::Kind kind);

// What one row says across the CPUs measured at once (--cpus): each CPU
// against all the others, its p50 by the noise rule of the comparisons (the
// rank test over blocks, the medians as distances from the request; the
// shift beyond the floor, the others' spread and a share of their
// lateness), its p99 by the tail test against every other CPU's sleeps, the
// reference lateness the middle of the other CPUs' (so that a few slow ones
// among them hide no other). Each test's level is shared among the CPUs
// (ShiftTestAlpha and TailAlpha over their number), so that on an even
// machine a CPU is named only by that chance. A CPU stands out as worse
// where its p99 is worse, or its p50 worse and its p99 not better (a busy
// CPU's p50 may be better: it has no idle state to leave).
struct CpuStanding {
    const MechanismResult* cpu = nullptr;
    FigureComparison p50Change; // its medians' distances against the rest's
    FigureComparison p99Change;
    Change p50 = Change::None;
    Change p99 = Change::None;
    bool worse = false;
};
struct CpuVerdict {
    const SleepMechanism* mechanism = nullptr; // the way compared across the CPUs; null: the test run's own Sleep
    std::size_t row = 0; // in each CPU's pooled rows
    std::int64_t requestNs = 0;
    std::vector<CpuStanding> cpus; // in the order measured
};

// The verdict of row `row` of `mechanism` across the CPUs (those entries of
// `results` that are its, one a CPU); none where fewer than two CPUs
// measured it.
std::optional<CpuVerdict> JudgeCpus(
    const std::vector<MechanismResult>& results, std::size_t row, const SleepMechanism* mechanism);

// The verdict of row `row` over the measured ways (those of `results`; with
// `cpu`, those measured on it).
RowVerdict JudgeRow(
    const std::vector<MechanismResult>& results, std::size_t row, std::optional<std::uint32_t> cpu = std::nullopt);
