/*
 * Times the rows of ProbeTable one after another for a start click and prints a header and an
 * average for each. Command1_Click puts the view into its busy state, raises the timer resolution
 * if asked, hands over to RunProbes and then undoes both. A RunStopped passes on to the caller
 * with only the timer request undone.
 */
#include "test_run.h"

#include "number_text.h"
#include "sleep_probe.h"

#include <array>

namespace {

constexpr std::array<SleepProbe, 3> ProbeTable{{
    {1, 1000, "测试1ms精度:", "  >1ms平均精度: "},
    {5, 200, "测试5ms精度:", "  >5ms平均精度: "},
    {50, 20, "测试50ms精度:", "  >50ms平均精度: "},
}};

void RunProbes(RunView& view, const TimingCalls& timing)
{
    for (std::size_t row = 0; row < ProbeTable.size(); ++row) {
        const SleepProbe& probe = ProbeTable[row];
        view.PrintLine(probe.header);
        const double average = MeasureSleep(probe.request, probe.sleeps, timing);
        view.PrintLine(probe.resultLabel + FormatAverage(average, UserNumberFormat()));
        // Events are pumped between rows only: after rows 0 and 1, not after row 2.
        if (row + 1 < ProbeTable.size()) {
            view.PumpEvents();
        }
    }
}

} // namespace

std::span<const SleepProbe> SleepProbes()
{
    return ProbeTable;
}

void Command1_Click(RunView& view, const TimingCalls& timing)
{
    view.SetStartEnabled(false);
    view.SetCaption(BusyCaption);
    view.PumpEvents();

    // Read once: the box may change during the run, the restore must match.
    const bool raise = view.IsTimeBeginPeriodChecked();
    if (raise) {
        timing.timeBeginPeriod(RaisedTimerPeriod);
    }

    view.ClearOutput();
    try {
        RunProbes(view, timing);
    } catch (const RunStopped&) {
        // The window is gone; the system-wide request must not outlive the run.
        if (raise) {
            timing.timeEndPeriod(RaisedTimerPeriod);
        }
        // Rethrown so that the lines below, which use the view, are skipped.
        throw;
    }

    if (raise) {
        timing.timeEndPeriod(RaisedTimerPeriod);
    }
    view.SetStartEnabled(true);
    view.SetCaption(IdleCaption);
}
