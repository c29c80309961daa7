// A RunView that writes each operation into the shared call log and keeps
// the state a window would show.
#pragma once

#include "fake_timing.h"
#include "run.h"

#include <functional>
#include <string>
#include <vector>

class RecordingView final : public RunView {
public:
    void SetCaption(const std::string& text) override
    {
        // Each operation is logged before the state changes, in the same log as the fake timing
        // calls, so one comparison covers the order of both.
        CallLog().push_back("SetCaption(" + text + ")");
        caption = text;
    }
    void SetStartEnabled(bool enabled) override
    {
        CallLog().push_back(enabled ? "SetStartEnabled(true)" : "SetStartEnabled(false)");
        startEnabled = enabled;
    }
    bool IsTimeBeginPeriodChecked() override
    {
        // Reading the box is logged too, which lets a test count how often a run looks at it.
        CallLog().push_back("IsTimeBeginPeriodChecked");
        return checked;
    }
    void ClearOutput() override
    {
        CallLog().push_back("ClearOutput");
        lines.clear();
    }
    void PrintLine(const std::string& text) override
    {
        CallLog().push_back("PrintLine(" + text + ")");
        lines.push_back(text);
    }
    void PumpEvents() override
    {
        CallLog().push_back("PumpEvents");
        // Counted before the hook is called, so the hook sees 1 at the first yield. The count
        // belongs to the view and goes on over a second run.
        ++yields;
        if (onPump) {
            onPump(yields);
        }
    }

    std::string caption = IdleCaption;
    bool startEnabled = true;
    // The view never changes this itself; a test sets it, also from within onPump.
    bool checked = false;
    std::vector<std::string> lines;
    int yields = 0;
    std::function<void(int yield)> onPump;
};
