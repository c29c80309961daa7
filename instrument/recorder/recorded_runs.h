// The console twin's runs: the test run back to back, and what each run
// measured: the lines it printed and, per probe, the tick readings.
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

// `runs` runs with `timing`, each raising the timer when `raise` holds.
// Without `detail`, each is the window's own test run (Command1_Click). With
// it, the recorder makes the test run's rows itself, in the same timing
// calls and the same lines, every sleep timed with its fine clock as well and
// made by its mechanism. The series is timed with the tick counter either
// way: the fine clock is read once after each sleep (and after each random
// gap), the timer's state and the mechanism's timer are taken outside the
// series. With `requests`, each run is those rows rather than the test
// run's (it then needs `detail`) and prints no lines.
std::vector<RunResult> MeasureRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer,
    const DetailClocks* detail = nullptr, std::span<const SleepRequest> requests = {});

// Runs `measure` with the timer raised once for it when `raise` holds (the
// observer told as a run's raise tells it), withdrawn however it ends: for
// runs that do not raise it themselves (a thread per CPU, all at once).
// LastTimeBeginPeriodStatus is then this raise's.
void WhileTimerRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& measure);

// The test run's rows as requests.
std::vector<SleepRequest> ProbeRequests();

// Median, minimum and maximum of each row's averages over the runs.
std::vector<RowSummary> Summarize(const std::vector<RunResult>& runs);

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

// One way of sleeping's runs; `missing` says why it was not measured.
struct MechanismRuns {
    const SleepMechanism* mechanism = nullptr; // null: the test run's own Sleep
    std::string missing;
    std::vector<RunResult> runs;
    std::optional<std::uint32_t> cpu = {}; // the CPU its thread was pinned to, where every CPU measured at once
};

// A setting that holds for the whole measurement (--resolution, --slack):
// made once before the first mechanism, released once after the last,
// however the measurement ends. Either may be empty.
struct HeldSetting {
    std::function<void()> make;
    std::function<void()> release;
};

// Runs `measure` with the setting held: made before, released after,
// however `measure` ends.
void WhileHeld(const HeldSetting& held, const std::function<void()>& measure);

// Every mechanism, `runs` runs with every sleep timed (`clocks` gives the
// fine clock, the timer reading and the phase; its mechanism is each of
// these in turn), the mechanisms taking turns so that whatever the machine
// does meanwhile falls on each alike: each row made a p50 block of sleeps at
// a time, mechanism after mechanism, its tick and fine spans the sums of its
// turns; the raise made once a run for all. The test run's rows end with
// their run on a stop, and each mechanism's six lines follow the run. One
// mechanism alone makes its rows whole. A mechanism that this system lacks
// is not measured; `starting` is told of each one before each of its turns.
std::vector<MechanismRuns> MeasureMechanisms(const std::vector<const SleepMechanism*>& mechanisms, int runs, bool raise,
    const TimingCalls& timing, const RunObserver& observer, DetailClocks clocks, const HeldSetting& held,
    const std::function<void(const SleepMechanism&)>& starting, std::span<const SleepRequest> requests = {});
