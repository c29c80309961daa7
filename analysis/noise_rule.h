// The noise rule every comparison calls by (a row against a baseline, a
// loaded twin against its idle one, ways against each other, CPUs against
// the rest): a figure's blocks compared by a rank test and its tail by the
// tail test, each called worse or better only beyond the noise.
#pragma once

#include "row_figures.h"
#include "sleep_statistics.h"
#include "tail_test.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The rule as a row of this run is compared with the same row of a
// baseline (the others follow it with levels of their own). The p50's noise
// is how the machine varied from block to block (RowBlocks) on both sides:
// its blocks then and now are compared by a rank test (TestShift), and it is
// worse (better) where the test holds at ShiftTestAlpha and the shift, now −
// then, is above (below) zero by more than the noise: 1 % of the request and
// at least 10 µs; SpreadsOfNoise times the baseline's spread of blocks, the
// machine's variation from block to block when it was made (a change that
// widens the spread is what is measured); and LatenessOfNoise of how late the
// baseline's figure was (its figure less the request), the machine's drift
// from run to run, which one run cannot see (a 1 ms p50 moved by 15 µs
// between runs seconds apart here). With fewer than MinimumBlocks blocks a
// side the p50 cannot tell. The p99 is told by the tail test over every sleep
// (TestTail): worse where its lateness is TailFactor times the baseline's and
// more sleeps lie beyond than the baseline's rate allows, at
// BaselineTailAlpha; better the other way round. A baseline of several
// measurements made at different times (--add-to-baseline) adds their drift:
// a p50 must move by more than their medians lay apart, a p99 be twice as
// late as the longest of their tails to be worse and shorter than every one
// of them to be better. A row is worse where its p50 or p99 is worse and
// neither better, better the other way round, mixed where one is better and
// the other worse, and cannot tell where neither figure can.
inline constexpr double ShiftTestAlpha = 0.01;
inline constexpr double SpreadsOfNoise = 2;
inline constexpr double LatenessOfNoise = 0.4;
inline constexpr std::size_t MinimumBlocks = 5;
// The tail test's level between runs made apart (a baseline), and within
// one measurement (CPUs in step, a load's twins in turns, ways in turns),
// where the machine's drift is shared by both sides; across CPUs it is
// shared among them.
inline constexpr double BaselineTailAlpha = 0.01;
inline constexpr double TailAlpha = 0.05;
struct FigureComparison {
    std::optional<ShiftTest> test; // the blocks' rank test; null where it cannot tell
    // The p99: this side's tail against the other's, and the other's
    // against this; null where a side cannot support a p99.
    std::optional<TailTest> tail;
    std::optional<TailTest> tailBack;
    std::size_t thenBlocks = 0;
    std::size_t nowBlocks = 0;
    std::int64_t blockSleeps = 0; // a block of this run's row holds
    std::size_t runs = 1; // of this run's row, whose blocks these are
};

// Below this no difference counts, whatever the intervals: runs made one
// after another drift by about this much (or 1 % of the request, the more).
inline constexpr std::int64_t MeaningfulFloorNs = 10000;
std::int64_t NoiseFloorNs(std::int64_t requestNs);

// A figure's call by the noise rule: no change beyond the noise, worse,
// better, or too few blocks (or sleeps) a side to tell.
enum class Change { None, Worse, Better, CannotTell };

// One figure's blocks then and now compared; no test where a side has too
// few blocks.
FigureComparison CompareBlocks(const std::vector<std::int64_t>& then, const std::vector<std::int64_t>& now,
    std::int64_t blockSleeps, std::size_t runs);

// The p99 of `now` against `then`'s sleeps taken together (the other CPUs'),
// `thenLatenessNs` the p99 lateness that stands for them.
FigureComparison CompareTails(std::span<const SleepDistribution* const> then, std::int64_t thenLatenessNs,
    const RowFigures& now, std::size_t runs);

// The p99 of a row against a baseline's measurements (or an idle twin, one
// side), both ways: worse against the longest of their tails, the machine's
// drift from run to run, with their sleeps counted together; better only
// where every measurement's tail is the longer, the weakest of those tests
// kept.
FigureComparison CompareTails(
    std::span<const SleepDistribution* const> measurements, const RowFigures& now, std::size_t runs);

// One figure's call by the blocks' rank test: worse (better) where it holds
// at `alpha` and the shift lies above (below) zero by more than the noise
// (the floor, the spread of `then`'s blocks, a share of how late `then`'s
// figure was, how far a baseline's measurements' figures lay apart); cannot
// tell without a test.
Change CallChange(const FigureComparison& change, std::int64_t requestNs, const std::optional<std::int64_t>& thenNs,
    double alpha = ShiftTestAlpha, double runsSpreadNs = 0);

// The p99's call by the tail test at `alpha`: worse where now's tail is
// TailFactor times as late and more of its sleeps lie beyond than then's
// rate allows, better the other way round.
Change CallTail(const FigureComparison& change, double alpha);
