// The console twin's runs: the window's own test run seen through a
// recorder of the timing layer, or every sleep timed, row by row.
#include "recorded_runs.h"

#include "recording.h"
#include "series.h"
#include "sleep_probe.h"
#include "units.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Without --detail the test run is the window's own: Command1_Click on the
// same TimingCalls table the windows use. That table holds the system
// functions themselves, so there is no context pointer to carry state: the
// recorder is a table of its own whose entries reach the tick readings of
// this thread's run. Sleep is passed straight on, so the timed loop pays
// one extra call, not more.
struct TickRecording {
    const TimingCalls& timing;
    const RunObserver& observer;
    std::vector<std::uint32_t> ticks; // each probe's two readings, sized before the run
    std::size_t tickCount = 0; // readings made, even past the size
};

// Each measuring thread records its own (--cpus measures on several at
// once).
thread_local TickRecording* ticking = nullptr;

// Holds a thread's tick recording for one measurement, and gives back the
// one before it however the measurement ends.
class TicksHeld {
public:
    explicit TicksHeld(TickRecording& state) : before_(ticking) { ticking = &state; }
    ~TicksHeld() { ticking = before_; }
    TicksHeld(const TicksHeld&) = delete;
    TicksHeld& operator=(const TicksHeld&) = delete;

private:
    TickRecording* before_;
};

void TIMING_CALL RecordedSleep(std::uint32_t milliseconds)
{
    ticking->timing.Sleep(milliseconds);
}

std::uint32_t TIMING_CALL RecordedGetTickCount()
{
    const std::uint32_t reading = ticking->timing.GetTickCount();
    if (ticking->tickCount < ticking->ticks.size()) {
        ticking->ticks[ticking->tickCount] = reading;
    }
    ++ticking->tickCount;
    return reading;
}

std::uint32_t TIMING_CALL RecordedTimeBeginPeriod(std::uint32_t period)
{
    return BeginTimerRequest(ticking->timing, ticking->observer, period);
}

std::uint32_t TIMING_CALL RecordedTimeEndPeriod(std::uint32_t period)
{
    return EndTimerRequest(ticking->timing, period);
}

constexpr TimingCalls Recorder{
    .Sleep = RecordedSleep,
    .GetTickCount = RecordedGetTickCount,
    .timeBeginPeriod = RecordedTimeBeginPeriod,
    .timeEndPeriod = RecordedTimeEndPeriod,
};

// The window's own test runs, each probe's series between the two tick
// readings MeasureSleep makes of it.
std::vector<RunResult> TestRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer)
{
    const std::span<const SleepProbe> probes = SleepProbes();
    TickRecording state{timing, observer, std::vector<std::uint32_t>(2 * probes.size()), 0};
    const TicksHeld held(state);
    std::vector<RunResult> results;
    for (int run = 0; run < runs; ++run) {
        state.tickCount = 0;
        RunResult result;
        ConsoleView view(raise, observer, result);
        Command1_Click(view, Recorder);
        // The test run's rows are whole: a stop ends it after its run.
        const bool stopped = StopRequested();
        if (state.tickCount != state.ticks.size()) {
            throw std::logic_error("a run did not read the tick counter twice per probe");
        }
        for (std::size_t row = 0; row < probes.size(); ++row) {
            const std::int32_t sleeps = probes[row].sleeps;
            const std::int32_t elapsed = ElapsedTicks(state.ticks[2 * row], state.ticks[2 * row + 1]);
            result.rows.push_back({std::int64_t{probes[row].request} * NanosecondsPerMs, sleeps, elapsed,
                AverageSleep(elapsed, sleeps), std::nullopt});
        }
        results.push_back(std::move(result));
        if (stopped) {
            break;
        }
    }
    return results;
}

// One run's rows with every sleep timed, each row a series of its own: the
// test run's made whole, each under its header and followed by its result
// line as the window prints them; rows of one's own print nothing and end
// early on a stop (after the sleep in progress) or on their duration (after
// the sleep that reaches it). A row the run did not reach, or that made no
// sleep, is left out, and those after it.
std::vector<RowResult> RecordRows(
    Recording& recording, std::span<const SleepRequest> plan, bool testRun, ConsoleView& view)
{
    const std::span<const SleepProbe> probes = SleepProbes();
    std::vector<RowResult> rows;
    for (std::size_t at = 0; at < plan.size() && !Stopping(testRun); ++at) {
        const SleepRequest& request = plan[at];
        if (testRun) {
            view.PrintLine(probes[at].header);
        }
        RowDetail detail = RowDetailFor(request.sleeps);
        std::int32_t ticks = 0;
        {
            Series series(recording, detail, request.requestNs, true);
            for (std::int32_t made = 0; made < request.sleeps && !Stopping(testRun);) {
                SleepFor(recording, request.requestNs);
                ++made;
                if (request.durationNs > 0 && series.SpanNs() >= request.durationNs) {
                    break;
                }
            }
            ticks = series.Close();
        }
        EndRow(recording, detail);
        const auto sleeps = static_cast<std::int32_t>(detail.tally.count);
        if (sleeps == 0) {
            break;
        }
        // The pauses between sleeps leave the tick span too, to the nearest
        // tick.
        const std::int32_t elapsed = ticks - PausedTicks(detail.pausedNs);
        rows.push_back({request.requestNs, sleeps, elapsed, AverageSleep(elapsed, sleeps), std::move(detail)});
        if (testRun) {
            view.PrintLine(ResultLine(probes[at], rows.back().average));
        }
    }
    return rows;
}

} // namespace

void WhileTimerRaised(
    bool raise, const TimingCalls& timing, const RunObserver& observer, const std::function<void()>& measure)
{
    ForgetTimerStatus();
    WhileRaised(raise, timing, observer, [&] {
        // The runs inside clear it for themselves.
        const std::int64_t status = TimerStatus();
        try {
            measure();
        } catch (...) {
            RestoreTimerStatus(status);
            throw;
        }
        RestoreTimerStatus(status);
    });
}

std::vector<SleepRequest> ProbeRequests()
{
    std::vector<SleepRequest> requests;
    for (const SleepProbe& probe : SleepProbes()) {
        requests.push_back({std::int64_t{probe.request} * NanosecondsPerMs, probe.sleeps});
    }
    return requests;
}

std::vector<RunResult> MeasureRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer,
    const DetailClocks* detail, std::span<const SleepRequest> requests)
{
    if (!requests.empty() && detail == nullptr) {
        throw std::logic_error("requests of one's own are measured with every sleep timed");
    }
    ForgetTimerStatus();
    if (detail == nullptr) {
        return TestRuns(runs, raise, timing, observer);
    }
    const std::vector<SleepRequest> probes = ProbeRequests();
    const bool testRun = requests.empty();
    const std::span<const SleepRequest> plan = testRun ? std::span<const SleepRequest>(probes) : requests;
    Recording recording(timing, observer, *detail, !testRun);
    std::vector<RunResult> results;
    for (int run = 0; run < runs; ++run) {
        recording.run = static_cast<std::size_t>(run) + 1;
        // Shaped as the test run is: busy, the raise, the rows, the raise
        // withdrawn (on a failure too).
        RunResult result;
        ConsoleView view(raise, observer, result);
        view.SetCaption(BusyCaption);
        WhileRaised(raise, timing, observer, [&] { result.rows = RecordRows(recording, plan, testRun, view); });
        view.SetCaption(IdleCaption);
        const bool stopped = StopRequested();
        if (!result.rows.empty()) {
            results.push_back(std::move(result));
        }
        if (stopped) {
            break;
        }
    }
    return results;
}

std::vector<RowSummary> Summarize(const std::vector<RunResult>& runs)
{
    std::vector<RowSummary> summary;
    if (runs.empty()) {
        return summary;
    }
    for (std::size_t row = 0; row < runs.front().rows.size(); ++row) {
        std::vector<double> averages;
        for (const RunResult& run : runs) {
            // A run stopped early may lack the later rows.
            if (row < run.rows.size()) {
                averages.push_back(run.rows[row].average);
            }
        }
        std::sort(averages.begin(), averages.end());
        const std::size_t middle = averages.size() / 2;
        const double median =
            averages.size() % 2 == 1 ? averages[middle] : (averages[middle - 1] + averages[middle]) / 2.0;
        summary.push_back({runs.front().rows[row].requestNs, median, averages.front(), averages.back()});
    }
    return summary;
}
