// The figures of each row of each way of sleeping, over one run or pooled
// over all of them: the sleeps sorted, their statistics and histogram, the
// blocks the comparisons take their noise from, the longest sleeps, and
// what was read around the row's series (the CPU time, the thread's waits,
// the timer), with the reading of why its sleeps were late.
#pragma once

#include "clocks.h"
#include "mechanisms.h"
#include "recorded_runs.h"
#include "sleep_statistics.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The kinds of reason a row's sleeps were late: the measured shares (the
// thread's waits, the timer slack, the timer interval, the slowest idle
// state, the hypervisor's steal) and what a row reads as where no share
// outweighs the rest. Their names, how each is known and its sentence stand
// in one table (late_cause.cpp), in this order.
enum class LateKind { Waiting, Slack, TimerInterval, IdleExit, Steal, TimerChanged, Busy, Unexplained };

// One measured part of a row's lateness: what it is and how many ns of the
// lateness it can account for.
struct LateShare {
    LateKind kind = LateKind::Unexplained;
    double ns = 0;
};

// What a row's figures say of why its sleeps were late: every measured
// share with its figure, largest first, and what is left unexplained; a
// stable kind for scripts (the largest share's where it is no less than
// the rest, else TimerChanged, Busy or Unexplained) and the sentence
// people read, which says what was measured and never guesses.
struct LateCause {
    LateKind kind = LateKind::Unexplained;
    std::string message;
    std::vector<LateShare> shares;
    double unexplainedNs = 0;
};

// One row of one way of sleeping, over one run or pooled over all of them:
// its sleeps sorted, their statistics, the rank intervals the verdict
// weighs, the histogram, and the tick and fine totals of its series.
struct RowFigures {
    std::int64_t requestNs = 0;
    std::int64_t sleeps = 0;
    std::int64_t elapsedTicks = 0; // ms, gaps counted at random phase
    std::int64_t fineElapsedNs = 0; // likewise
    bool timed = false; // each sleep on the fine clock; else only the totals of ticks
    // Its sleeps sorted, or where a run's row did not keep them, their
    // tally alone (see KeptSleepsPerRow).
    SleepDistribution distribution;
    std::int64_t pausedNs = 0; // left out of the spans (RowDetail::pausedNs)
    std::int32_t seriesPerRun = 1; // the most series a run's row was made in (RowDetail::series)
    SleepStatistics statistics;
    std::optional<RankInterval> p50;
    std::optional<RankInterval> p99;
    SleepHistogram histogram;
    // Each block's p50 and p99 (RowBlocks), of every run in turn: what a
    // comparison takes its noise from.
    std::vector<std::int64_t> blockP50Ns;
    std::vector<std::int64_t> blockP99Ns;
    std::int64_t blockP50Sleeps = 0; // a block holds, as the row was planned
    std::int64_t blockP99Sleeps = 0;
    std::vector<LongSleep> longest; // the longest first, at most LongestShown
    // The share of the system's CPU time that was busy over the row's
    // series (over all its series, pooled); null where it cannot be read.
    std::optional<double> systemBusy;
    // Why its sleeps were late: how far they ran past the request in all,
    // what was measured over the series beside them (each null where it
    // cannot be read), and the reading of it in words.
    double latenessNs = 0;
    std::optional<std::uint64_t> waitedNs; // the thread waiting for a CPU while it could run
    std::optional<std::uint64_t> involuntarySwitches;
    std::optional<double> stealShare; // of the system's CPU time, given elsewhere by a hypervisor
    std::optional<double> ownShare; // of the system's CPU time, this process's (its load threads among it)
    std::optional<std::pair<std::uint32_t, std::uint32_t>> timerChanged100ns; // Windows: the interval before, after
    // Of the longest sleeps, how many woke on another CPU than the sleep
    // before; null where a CPU of theirs is unknown.
    std::optional<std::size_t> longestMoved;
    LateCause cause;
};

// From this share of the system's CPU time in use, a row says the system
// was busy: a sleeper may then wait for a CPU after its timer fires.
inline constexpr double BusySystemShare = 0.5;

// A way of sleeping as measured and figured: its runs, each row over each
// run, and each row over all runs.
struct MechanismResult {
    const SleepMechanism* mechanism = nullptr; // null: the test run's own Sleep
    std::optional<std::uint32_t> cpu; // --cpus: the CPU its thread was pinned to
    std::string missing; // why it was not measured; empty when it was
    std::vector<RunResult> runs;
    std::vector<std::vector<RowFigures>> perRun;
    std::vector<RowFigures> pooled;
};

// The histogram's bucket: the timer's current interval where the platform
// reports it, else a fixed 25 µs.
std::int64_t HistogramWidthNs(const TimerState& timer);

// Each row of each of the way's runs, and each row over all its runs,
// figured into its perRun and pooled rows (the late cause not yet read).
void FigureMechanism(MechanismResult& result, std::int64_t histogramWidthNs);

// The least share of the CPU time known to have been in use over a row: the
// kernel's count by its ticks, or this program's exact time where the ticks
// missed its short wakes and counted less; null where neither is read.
std::optional<double> InUseShare(const RowFigures& row);
