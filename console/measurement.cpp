// The console twin's runs, seen through a recorder of the timing layer.
#include "measurement.h"

#include "sleep_probe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

namespace {

// The timing layer seen through a recorder: the tick readings of each probe,
// the status of timeBeginPeriod, and whether a request stands. Sleep is
// passed straight on, so the timed loop pays one extra call, not more.
const TimingCalls* recorded = nullptr;
// The readings of one run, start and end of each probe in turn: row 1 has ticks[2] and ticks[3].
// Six places serve three probes; a fourth would need eight.
std::array<std::uint32_t, 6> ticks{};
// Goes on counting past the end of `ticks`, so that MeasureRuns can tell a run with too many
// readings from a correct one.
std::size_t tickCount = 0;
// Empty until the first request, then the latest status; it is not reset between runs.
std::optional<std::uint32_t> beginStatus;
// Atomic because the Windows Ctrl-C handler runs on a thread of its own. Whichever side exchanges
// true for false withdraws the request, so it is ended once.
std::atomic<bool> requestStands{false};
const RunObserver* observing = nullptr;

void TIMING_CALL RecordedSleep(std::uint32_t milliseconds)
{
    recorded->Sleep(milliseconds);
}

std::uint32_t TIMING_CALL RecordedGetTickCount()
{
    const std::uint32_t reading = recorded->GetTickCount();
    if (tickCount < ticks.size()) {
        ticks[tickCount] = reading;
    }
    ++tickCount;
    return reading;
}

std::uint32_t TIMING_CALL RecordedTimeBeginPeriod(std::uint32_t period)
{
    const std::uint32_t status = recorded->timeBeginPeriod(period);
    beginStatus = status;
    requestStands = true;
    // Called after the status is stored, so the callback can already read it through
    // LastTimeBeginPeriodStatus.
    if (observing != nullptr && observing->raised) {
        observing->raised();
    }
    return status;
}

std::uint32_t TIMING_CALL RecordedTimeEndPeriod(std::uint32_t period)
{
    // An interrupt may already have withdrawn it.
    if (!requestStands.exchange(false)) {
        // The caller is told of success, since the request it wants ended is gone.
        return TimerNoError;
    }
    return recorded->timeEndPeriod(period);
}

// Handed to Command1_Click in place of the real table. Its entries are plain functions without a
// context argument, which is why the recorder's state lives in this namespace; `recorded` must be
// set before any of them is called.
constexpr TimingCalls Recorder{
    .Sleep = RecordedSleep,
    .GetTickCount = RecordedGetTickCount,
    .timeBeginPeriod = RecordedTimeBeginPeriod,
    .timeEndPeriod = RecordedTimeEndPeriod,
};

// Lets Command1_Click run without a window. It holds references to the observer and the result, so
// both must outlive it.
class ConsoleView final : public RunView {
public:
    ConsoleView(bool raise, const RunObserver& observer, RunResult& result)
        : raise_(raise), observer_(observer), result_(result)
    {
    }

    void SetCaption(const std::string& text) override
    {
        // The run reports its state only through the caption: BusyCaption means busy, any other
        // text means not busy.
        if (observer_.setBusy) {
            observer_.setBusy(text == BusyCaption);
        }
    }
    void SetStartEnabled(bool) override { }
    bool IsTimeBeginPeriodChecked() override { return raise_; }
    // Empties the collected lines only; what printLine has already shown stays.
    void ClearOutput() override { result_.lines.clear(); }
    void PrintLine(const std::string& text) override
    {
        result_.lines.push_back(text);
        if (observer_.printLine) {
            observer_.printLine(text);
        }
    }
    void PumpEvents() override { }

private:
    bool raise_;
    const RunObserver& observer_;
    RunResult& result_;
};

} // namespace

std::vector<RunResult> MeasureRuns(int runs, bool raise, const TimingCalls& timing, const RunObserver& observer)
{
    recorded = &timing;
    observing = &observer;
    std::vector<RunResult> results;
    for (int run = 0; run < runs; ++run) {
        tickCount = 0;
        RunResult result;
        ConsoleView view(raise, observer, result);
        Command1_Click(view, Recorder);
        const auto probes = SleepProbes();
        // Checked before any row is computed: with too few readings, places in `ticks` would still
        // hold those of the run before.
        if (tickCount != 2 * probes.size()) {
            throw std::logic_error("a run did not read the tick counter twice per probe");
        }
        for (std::size_t row = 0; row < probes.size(); ++row) {
            const std::int32_t elapsed = ElapsedTicks(ticks[2 * row], ticks[2 * row + 1]);
            // Both operands are converted first to keep the fraction: 1560 ms over 100 sleeps
            // gives 15.6, where integer division would give 15.
            result.rows.push_back({probes[row].request, probes[row].sleeps, elapsed,
                static_cast<double>(elapsed) / static_cast<double>(probes[row].sleeps)});
        }
        results.push_back(std::move(result));
    }
    observing = nullptr;
    return results;
}

std::vector<RowSummary> Summarize(const std::vector<RunResult>& runs)
{
    std::vector<RowSummary> summary;
    // No runs give an empty summary; front() below needs at least one.
    if (runs.empty()) {
        return summary;
    }
    for (std::size_t row = 0; row < runs.front().rows.size(); ++row) {
        std::vector<double> averages;
        // Takes each run to have the same rows in the same order as the first, as MeasureRuns
        // builds them from SleepProbes.
        for (const RunResult& run : runs) {
            averages.push_back(run.rows[row].average);
        }
        std::sort(averages.begin(), averages.end());
        // For 1, 2 and 4, middle is 1 and the median 2. For 1, 2, 4 and 8, middle is 2 and the
        // median (2 + 4) / 2 = 3.
        const std::size_t middle = averages.size() / 2;
        const double median =
            averages.size() % 2 == 1 ? averages[middle] : (averages[middle - 1] + averages[middle]) / 2.0;
        // The averages are sorted, so the first is the minimum and the last the maximum.
        summary.push_back({runs.front().rows[row].request, median, averages.front(), averages.back()});
    }
    return summary;
}

std::optional<std::uint32_t> LastTimeBeginPeriodStatus()
{
    return beginStatus;
}

// For the interrupt handler. Clearing the flag first makes a later RecordedTimeEndPeriod do
// nothing, and without a standing request this does nothing itself. RaisedTimerPeriod has to be
// the period the run asked for, as timeEndPeriod must match its timeBeginPeriod.
void WithdrawTimerRequestInProgress()
{
    if (requestStands.exchange(false) && recorded != nullptr) {
        recorded->timeEndPeriod(RaisedTimerPeriod);
    }
}
