// The test run: the answer to a press of the Start button, and RunView, the
// narrow view of the window it works through.
#pragma once

#include "sleep_probe.h"
#include "timing.h"

#include <cstdint>
#include <exception>
#include <string>

// What a test run needs of the main window. Texts are UTF-8.
class RunView {
public:
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetStartEnabled(bool enabled) = 0;
    virtual bool IsTimeBeginPeriodChecked() = 0;
    virtual void ClearOutput() = 0;
    virtual void PrintLine(const std::string& text) = 0;
    virtual void PumpEvents() = 0;

protected:
    ~RunView() = default;
};

// Thrown by a view's PumpEvents when its window has gone away during a run.
// The run withdraws its timer request and lets it pass; it is not an error.
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the window was closed during the run"; }
};

inline constexpr const char* IdleCaption = "准备中";
inline constexpr const char* BusyCaption = "测试中";
inline constexpr std::uint32_t RaisedTimerPeriod = 1; // ms

// The line a run prints under a probe's header for its average, in the
// user's number format.
std::string ResultLine(const SleepProbe& probe, double average);

// The answer to a press of the Start button: returns when the run is done.
void Command1_Click(RunView& view, const TimingCalls& timing = SystemTiming());

// How a press of the Start button ended, for the window that hands it on.
struct RunOutcome {
    enum Kind {
        Finished,
        AlreadyRunning, // a press that reached a run's pause: nothing happened
        WindowClosed, // the window went away during the run
        Failed, // the window shows `failure` and the program ends with status 1
    } kind;
    std::string failure;
};

// Command1_Click for a window, one run at a time: `running` is the window's
// own flag. A failure is caught here only to be reported; the title, the
// button and the timer request are left as the failure found them.
RunOutcome ClickStart(RunView& view, bool& running, const TimingCalls& timing);
