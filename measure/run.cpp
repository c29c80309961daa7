// The test run: busy state, the optional timer raise, the three probes and
// their six lines, through the window's RunView.
#include "run.h"

#include "number_text.h"

namespace {

void RunProbes(RunView& view, const TimingCalls& timing)
{
    const std::span<const SleepProbe> probes = SleepProbes();
    for (std::size_t row = 0; row < probes.size(); ++row) {
        const SleepProbe& probe = probes[row];
        view.PrintLine(probe.header);
        const double average = MeasureSleep(probe.request, probe.sleeps, timing);
        view.PrintLine(ResultLine(probe, average));
        // No pause after the last row: the run ends right after it.
        if (row + 1 < probes.size()) {
            view.PumpEvents();
        }
    }
}

} // namespace

std::string ResultLine(const SleepProbe& probe, double average)
{
    return probe.resultLabel + FormatAverage(average, UserNumberFormat());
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
        throw;
    }

    if (raise) {
        timing.timeEndPeriod(RaisedTimerPeriod);
    }
    view.SetStartEnabled(true);
    view.SetCaption(IdleCaption);
}

RunOutcome ClickStart(RunView& view, bool& running, const TimingCalls& timing)
{
    // A click queued before the button was disabled can still arrive during
    // a run's pause.
    if (running) {
        return {RunOutcome::AlreadyRunning, {}};
    }
    // Cleared only by a finished run: after the window has gone or a failure,
    // the program is ending and no run may start.
    running = true;
    try {
        Command1_Click(view, timing);
    } catch (const RunStopped&) {
        return {RunOutcome::WindowClosed, {}};
    } catch (const std::exception& error) {
        return {RunOutcome::Failed, error.what()};
    } catch (...) {
        return {RunOutcome::Failed, "unknown error"};
    }
    running = false;
    return {RunOutcome::Finished, {}};
}
