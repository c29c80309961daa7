// The console twin's runs: the test run back to back, and what each run
// measured: the lines it printed and, per probe, the tick readings.
#pragma once

#include "clocks.h"
#include "mechanisms.h"
#include "run.h"
#include "sleep_statistics.h"
#include "timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One of a row's longest sleeps, and where it happened.
struct LongSleep {
    std::int64_t ns = 0;
    std::size_t run = 0; // from 1; 0 until the row is figured among its runs
    std::uint64_t index = 0; // from 1, in its run's row
    std::int64_t endedNs = 0; // since the measurement began
    std::int32_t cpu = -1; // -1 where the system cannot say
    std::int32_t cpuBefore = -1; // the CPU the sleep before woke on (the row's first: where the series began)
};
inline constexpr std::size_t LongestShown = 3;

// A row keeps its sleeps themselves up to this many; a longer one (a row of
// a duration, say) counts them in its tally alone, so that memory stays
// flat however long the run.
inline constexpr std::int64_t KeptSleepsPerRow = 50000;

// A row's sleeps in consecutive blocks, each block's p50 and p99 by
// nearest rank, so that a comparison can see how much the machine varied
// over the row (block to block) rather than only how its sleeps spread. A
// block for the p50 holds a tenth of the row and at least
// BlockSleepsForP50, one for the p99 a tenth and at least
// BlockSleepsForP99; neither more than MostBlockSleeps, so that a long row
// holds many blocks and little memory. A last block that is not full is
// left out.
inline constexpr std::int64_t BlockSleepsForP50 = 5;
inline constexpr std::int64_t BlockSleepsForP99 = 100;
inline constexpr std::int64_t BlocksPerRow = 10;
inline constexpr std::int64_t MostBlockSleeps = 10000;
struct RowBlocks {
    std::int64_t p50Size = 0; // sleeps a block
    std::int64_t p99Size = 0;
    std::vector<std::int64_t> p50Ns; // each block's, in order
    std::vector<std::int64_t> p99Ns;
    std::vector<std::int64_t> filling50; // the blocks in progress, emptied as the row ends
    std::vector<std::int64_t> filling99;
};

// What --detail adds to a row: every sleep timed with the fine clock, and
// the timer's state just before and just after the series.
struct RowDetail {
    bool kept = true; // the sleeps themselves are in sleepNs
    std::vector<std::int64_t> sleepNs; // one per sleep, in order, gaps not counted; while kept
    SleepTally tally; // every sleep, kept or not
    SleepTimeline timeline; // while not kept: every sleep in order, as bins of their extremes
    RowBlocks blocks;
    std::vector<LongSleep> longest; // the longest first, at most LongestShown
    // From the first tick reading to the last sleep's end, gaps counted and
    // the pauses left out: those made to take in a full record of sleeps or
    // to refresh the live view, between two sleeps and counted in neither.
    std::int64_t fineElapsedNs = 0;
    std::int64_t pausedNs = 0;
    // The series it was made in: one, or where ways took turns one a turn,
    // each its own two tick readings.
    std::int32_t series = 1;
    TimerState timerBefore;
    TimerState timerAfter;
    // The system's CPU time around the row's series, where it can be read.
    std::optional<CpuTimes> cpuBefore;
    std::optional<CpuTimes> cpuAfter;
    // The measuring thread's waits around the series, where they are counted.
    std::optional<ThreadWaits> waitsBefore;
    std::optional<ThreadWaits> waitsAfter;
};

// Each sleep as it is taken in, for a file that streams them (--samples):
// its index in the row (from 1), its length, when it ended since the
// measurement began, and the CPU it woke on (-1 where the system cannot say).
struct SleepSample {
    std::uint64_t index;
    std::int64_t ns;
    std::int64_t endedNs;
    std::int32_t cpu;
};
struct SampleBlock {
    std::size_t run; // from 1
    std::int64_t requestNs;
    std::span<const SleepSample> samples;
    std::int32_t measuringCpu = -1; // the CPU the measuring thread was pinned to (--cpus); -1 for none
    const SleepMechanism* mechanism = nullptr; // the way they were made by; null: the test run's own Sleep
};

// How a row's sleeps are taken in, one at a time and in order, by a run
// and by a replay of its samples alike. The block sizes of a row planned
// for `sleeps` (a way's turn, where ways take turns, is a p50 block); a
// row's detail as its first series begins, its sleeps to be kept or
// tallied; one sleep into its tally, blocks, kept sleeps or timeline and
// longest (`cpuBefore`: where the sleep before it woke, the row's first:
// where its series began); and as the row ends, the blocks not full left
// out.
RowBlocks BlocksFor(std::int64_t sleeps);
RowDetail RowDetailFor(std::int32_t sleeps);
void TakeInSleep(RowDetail& row, std::int64_t requestNs, const SleepSample& sample, std::int32_t cpuBefore);
void EndBlocks(RowBlocks& blocks);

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

// `runs` runs with `timing`, each raising the timer when `raise` holds; with
// `detail`, every sleep is timed with its fine clock as well, and made by its
// mechanism. The series is timed with the tick counter either way: the fine
// clock is read once after each sleep (and after each random gap), the
// timer's state and the mechanism's timer are taken outside the series.
// With `requests`, each run is those rows rather than the test run's (it
// then needs `detail`) and prints no lines.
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
