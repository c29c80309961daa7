// What a recorded run is told and tells: the sleeps as they are taken in,
// each row's progress and result, the observer and the clocks a detailed
// run reads, a row of one's own; and the process-wide timer request and
// stop that every run of the recorder shares.
#pragma once

#include "clocks.h"
#include "mechanisms.h"
#include "row_detail.h"
#include "run.h"
#include "timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The sleeps as they are taken in, a block at a time, with their row's run
// and request.
struct SampleBlock {
    std::size_t run; // from 1
    std::int64_t requestNs;
    std::span<const SleepSample> samples;
    std::int32_t measuringCpu = -1; // the CPU the measuring thread was pinned to (--cpus); -1 for none
    const SleepMechanism* mechanism = nullptr; // the way they were made by; null: the test run's own Sleep
};

// A row so far, for a live view: told about once a second during rows of
// one's own (between two sleeps, counted in neither) and once as each row
// ends.
struct RowProgress {
    std::size_t run; // from 1
    std::int64_t requestNs;
    const RowDetail& detail;
    bool ended;
};

struct RowResult {
    std::int64_t requestNs;
    std::int32_t sleeps;
    std::int32_t elapsedTicks; // ms
    double average; // ms, exactly as the probe computed it
    std::optional<RowDetail> detail;
};

struct RunResult {
    std::vector<std::string> lines;
    std::vector<RowResult> rows;
};

struct RowSummary {
    std::int64_t requestNs;
    double median;
    double minimum;
    double maximum;
};

// What the console twin shows while it measures; all may be empty.
struct RunObserver {
    std::function<void(const std::string& line)> printLine;
    std::function<void(bool busy)> setBusy;
    std::function<void()> raised; // right after the run's timeBeginPeriod
    // Before a mechanism's lines of a run, where the mechanisms are measured.
    std::function<void(const SleepMechanism& mechanism)> linesOf;
};

// How a detailed run sleeps, and the clocks it reads besides `timing`.
struct DetailClocks {
    FineClock fine; // must have a reading function
    TimerState (*readTimer)() = nullptr; // may be null
    const SleepMechanism* mechanism = nullptr; // null: the run's own Sleep
    // Random phase: before each sleep a gap of up to this many fine-clock
    // ticks, waited on the fine clock and not counted in the sleep. 0: back
    // to back, each sleep right after the last.
    std::int64_t longestGapTicks = 0;
    // Read after each sleep and around each series; either may be null.
    std::int32_t (*currentCpu)() = nullptr;
    std::optional<CpuTimes> (*readCpuTimes)() = nullptr;
    // With measuringCpu, that CPU's time in place of the system's, where set.
    std::optional<CpuTimes> (*readCpuTimesOf)(std::uint32_t cpu) = nullptr;
    std::optional<ThreadWaits> (*readThreadWaits)() = nullptr;
    std::int64_t originTicks = 0; // the fine clock's reading when the measurement began
    std::int32_t measuringCpu = -1; // the CPU its thread is pinned to (--cpus), for the samples
    // Told of the sleeps as they are taken in, a block at a time, and of
    // each row's progress; either may be empty.
    std::function<void(const SampleBlock&)> samples = {};
    std::function<void(const RowProgress&)> progress = {};
    // Told before each series (a row, or one way's turn of it), before its
    // readings, of the way it is made by; may be empty. Threads measuring
    // side by side are kept in step here.
    std::function<void(const SleepMechanism*)> seriesBegins = {};
};

// A row of one's own: what to ask for, how many times.
struct SleepRequest {
    std::int64_t requestNs;
    // With a duration, the row sleeps until that much time has passed by
    // the fine clock, and `sleeps` is the most it makes.
    std::int32_t sleeps;
    std::int64_t durationNs = 0;

    bool operator==(const SleepRequest&) const = default;
};

// The status the last timeBeginPeriod returned, if a run made one.
std::optional<std::uint32_t> LastTimeBeginPeriodStatus();

// Withdraws the timer request of a run in progress, at most once, so an
// interrupt can end the program without leaving it behind. Safe to call
// from another thread (the Windows console's Ctrl-C handler).
void WithdrawTimerRequestInProgress();

// Ends a measurement of rows of one's own early: the sleep in progress is
// the row's last, and no further row, run or mechanism is measured (the
// test run's rows are made whole: it ends after the run in progress). Safe
// from a signal handler and from another thread (lock-free).
void RequestStop();
bool StopRequested();
// Clears the request, for a new measurement.
void ClearStopRequest();
