// What a report states besides the runs: the system, its clocks, the timer
// before the runs and as the runs had it, how the measuring thread was
// scheduled, and what the timer's raise came to.
#pragma once

#include "clocks.h"
#include "recorded_runs.h"
#include "system_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a report states besides the runs: the system, its clocks, the timer
// before the runs and while a run held it raised.
struct ReportContext {
    std::string program;
    std::string version;
    SystemFacts facts;
    FineClock fine; // its name and rate; `now` null where it was refused
    double tickStepMs = 1; // how far the tick counter moves at once
    TimerState timerBefore;
    std::optional<TimerState> timerRaised;
    std::optional<std::uint32_t> beginStatus; // of the last timeBeginPeriod
    bool raise = false;
    bool everySleepTimed = false; // --detail, --samples or mechanisms: each sleep on the fine clock
    // --replay: the sleeps come from a samples file, which says nothing of
    // the system, its timer or the call that made them.
    bool replayed = false;
    // --resolution or --slack: what was asked, what the system answered
    // (Windows: the interval NtSetTimerResolution reports), and the timer as
    // read while the setting was held.
    std::optional<std::uint32_t> askedResolution100ns;
    std::optional<std::uint32_t> grantedResolution100ns;
    std::optional<std::uint64_t> askedSlackNs;
    std::optional<TimerState> timerHeld;
    // Random phase: the longest gap before a sleep, in fine-clock ticks. A
    // row's span then counts the gaps between its sleeps, so the figures
    // made of it (the tick and fine averages, the six lines) do not describe
    // one sleep and are left out.
    bool gapsCounted = false;
    std::int64_t longestGapTicks = 0;
    // --sleeps: the rows asked for in place of the test run's.
    std::vector<SleepRequest> ownRequests;
    // How the measuring thread was scheduled: --cpu, --priority (as this
    // platform calls it; empty: as started), --lock-memory.
    std::optional<std::uint32_t> cpu;
    std::vector<std::uint32_t> cpus; // --cpus: every one measured at once, a thread each
    bool cpuTimesPerCpu = false; // and each row's CPU time is its CPU's own (Linux)
    std::string priority;
    bool realtimePolicy = false; // Linux: SCHED_FIFO, which the slack does not delay
    bool memoryLocked = false;
    // Ctrl-C, or what `stopCause` says, ended the measurement early: the
    // rows hold the sleeps made.
    bool stoppedEarly = false;
    std::string stopCause; // empty for Ctrl-C
    std::int32_t runsAsked = 1; // --runs; a stop may leave fewer

    // --load: how many busy threads ran beside the loaded runs, and where;
    // whether loaded twins were measured at all (a replay knows the twins
    // but not the threads: then 0).
    std::uint32_t loadThreads = 0;
    bool loadedTwins = false;
    std::string loadWhere;
    // The share of the system's CPU time in use just before the measurement.
    std::optional<double> systemBusyBefore;
};

// The timer as the measurement had it: raised by a run, held by
// --resolution or --slack, or as it was.
const TimerState& MeasuredTimer(const ReportContext& context);

// The tick counter's quantisation bound on a row's average: one tick step
// for each series the row was made in (several where ways took turns),
// over the count.
inline double TickBoundMs(const ReportContext& context, std::int32_t sleeps, std::int32_t series)
{
    return context.tickStepMs * static_cast<double>(series) / static_cast<double>(sleeps);
}

// What a run's raise did to the timer.
enum class RaiseOutcome {
    Unknown, // no raise, or a reading is missing
    Granted, // finer than before
    AlreadyFinest, // it was at the finest the system offers: nothing to gain
    NotGranted,
};
RaiseOutcome RaiseResult(const ReportContext& context);

// Windows 10 2004 (build 19041) and later keep each process's timer request
// to itself; null where the version cannot be read.
std::optional<bool> PerProcessTimerRequests(const SystemFacts& facts);
