// The test run against a recording view and the fake timing layer: the
// order of its steps, its lines, its timer request.
#include "fake_timing.h"
#include "recording_view.h"
#include "run.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// What one probe leaves in the log. The two tick readings enclose nothing but the sleeps, which
// collapse into a single entry only if no other call comes between them; both lines are printed
// outside the timed stretch. The sleep count is passed as text, as in "Sleep(5)*200".
Log ProbeLog(const std::string& request, const std::string& sleeps, const std::string& average)
{
    return {"PrintLine(测试" + request + "ms精度:)", "GetTickCount", "Sleep(" + request + ")*" + sleeps, "GetTickCount",
        "PrintLine(  >" + request + "ms平均精度: " + average + ")"};
}

Log Join(std::initializer_list<Log> parts)
{
    Log all;
    for (const Log& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class TestRunTest : public ::testing::Test {
protected:
    // The fake clock is static and outlives each test, while its hooks may capture a test's locals
    // by reference. The reset drops those hooks before the next test can call them.
    void SetUp() override { ResetFakeTiming(); }

    RecordingView view;
};

TEST(SleepProbeTable, AsksTheSameNominalSecondPerRow)
{
    ASSERT_EQ(SleepProbes().size(), 3u);
    for (const SleepProbe& probe : SleepProbes()) {
        // 1 ms by 1000, 5 ms by 200 and 50 ms by 20 each come to 1000 ms.
        EXPECT_EQ(probe.request * static_cast<std::uint32_t>(probe.sleeps), 1000u);
    }
}

TEST_F(TestRunTest, UncheckedRunStepsInOrderWithoutTimerCalls)
{
    Command1_Click(view, FakeTiming());

    // With the default clock a sleep costs exactly its request, so each average equals the
    // request. The box is read only after the first yield, and no yield follows the last probe.
    const Log expected = Join({
        {"SetStartEnabled(false)", "SetCaption(测试中)", "PumpEvents", "IsTimeBeginPeriodChecked", "ClearOutput"},
        ProbeLog("1", "1000", "1"),
        {"PumpEvents"},
        ProbeLog("5", "200", "5"),
        {"PumpEvents"},
        ProbeLog("50", "20", "50"),
        {"SetStartEnabled(true)", "SetCaption(准备中)"},
    });
    EXPECT_EQ(CallLog(), expected);
}

TEST_F(TestRunTest, CheckedRunHoldsOneRequestAroundAllProbes)
{
    view.checked = true;
    Command1_Click(view, FakeTiming());

    // The request begins before the output is cleared and ends before the button is enabled again,
    // so it spans all three probes and the yields between them.
    const Log expected = Join({
        {"SetStartEnabled(false)", "SetCaption(测试中)", "PumpEvents", "IsTimeBeginPeriodChecked", "timeBeginPeriod(1)",
            "ClearOutput"},
        ProbeLog("1", "1000", "1"),
        {"PumpEvents"},
        ProbeLog("5", "200", "5"),
        {"PumpEvents"},
        ProbeLog("50", "20", "50"),
        {"timeEndPeriod(1)", "SetStartEnabled(true)", "SetCaption(准备中)"},
    });
    EXPECT_EQ(CallLog(), expected);
}

TEST_F(TestRunTest, LeavesSixLinesWithTheMeasuredAverages)
{
    // A coarse 15.625 ms timer, as Windows runs it by default.
    int sleeps = 0;
    // The hook is called once per sleep and counts across the probes; the 1 ms probe runs first
    // and so sees counts 1 to 1000.
    Clock().sleepCost = [&](std::uint32_t request) -> std::uint32_t {
        ++sleeps;
        if (request == 1) {
            // Of every eight counts five have a remainder below 5 and cost 16, the other three
            // cost 15: 5*16 + 3*15 = 125 ms. The 1000 sleeps are 125 such groups, which makes
            // 15,625 ms and an average of 15.625.
            return sleeps % 8 < 5 ? 16 : 15; // 15 625 ms over 1000 sleeps
        }
        // Constant costs give whole averages: 200 sleeps of 15 ms are 3000 ms, and 20 sleeps of 53
        // ms are 1060 ms.
        return request == 5 ? 15 : 53;
    };
    Command1_Click(view, FakeTiming());

    const Log expected{"测试1ms精度:", "  >1ms平均精度: 15.625", "测试5ms精度:", "  >5ms平均精度: 15",
        "测试50ms精度:", "  >50ms平均精度: 53"};
    EXPECT_EQ(view.lines, expected);
    EXPECT_EQ(view.caption, IdleCaption);
    EXPECT_TRUE(view.startEnabled);
}

TEST_F(TestRunTest, BusyAtEveryYield)
{
    std::vector<std::string> captions;
    view.onPump = [&](int) {
        captions.push_back(view.caption);
        EXPECT_FALSE(view.startEnabled);
    };
    Command1_Click(view, FakeTiming());
    // Three yields in a run: one before the box is read and one between each pair of neighbouring
    // probes.
    EXPECT_EQ(captions, (std::vector<std::string>{BusyCaption, BusyCaption, BusyCaption}));
}

TEST_F(TestRunTest, ChangingTheBoxDuringARunChangesNothingForIt)
{
    struct Case {
        bool checkedAtStart;
        int beginCalls;
        int endCalls;
    };
    for (const Case c : {Case{false, 0, 0}, Case{true, 1, 1}}) {
        ResetFakeTiming();
        RecordingView view;
        view.checked = c.checkedAtStart;
        view.onPump = [&](int yield) {
            // The first yield comes before the box is read, so a change there would still count
            // for this run. From the second on, the choice is already made.
            if (yield >= 2) {
                view.checked = !c.checkedAtStart;
            }
        };
        Command1_Click(view, FakeTiming());
        EXPECT_EQ(CountLogged("IsTimeBeginPeriodChecked"), 1);
        EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), c.beginCalls) << "checked " << c.checkedAtStart;
        // The end call must follow what was checked at the start. If the box were read again at
        // the end, the first case would withdraw a request never made and the second would leave
        // one standing.
        EXPECT_EQ(CountLogged("timeEndPeriod(1)"), c.endCalls) << "checked " << c.checkedAtStart;
    }
}

TEST_F(TestRunTest, SecondRunClearsTheFirstRunsLines)
{
    Command1_Click(view, FakeTiming());
    // Set without a reset, so the log and the view carry on from the first run. Doubling each
    // sleep makes 2000 ms over 1000 sleeps, which tells the new average of 2 from the old 1.
    Clock().sleepCost = [](std::uint32_t request) { return request * 2; };
    std::vector<std::size_t> linesAtYield;
    view.onPump = [&](int) { linesAtYield.push_back(view.lines.size()); };
    Command1_Click(view, FakeTiming());

    // At the second run's first yield the old lines still stand.
    EXPECT_EQ(linesAtYield, (std::vector<std::size_t>{6, 2, 4}));
    ASSERT_EQ(view.lines.size(), 6u);
    EXPECT_EQ(view.lines[1], "  >1ms平均精度: 2");
}

TEST_F(TestRunTest, WindowClosedDuringARunWithdrawsTheRequestAndStops)
{
    for (const bool checked : {false, true}) {
        ResetFakeTiming();
        RecordingView view;
        view.checked = checked;
        view.onPump = [](int yield) {
            // The second yield follows the 1 ms probe, when a checked run already holds its timer
            // request.
            if (yield == 2) {
                throw RunStopped();
            }
        };
        EXPECT_THROW(Command1_Click(view, FakeTiming()), RunStopped);
        EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), checked ? 1 : 0);
        // The exception must pass through the withdrawal on its way out, or the request would
        // outlive the run.
        EXPECT_EQ(CountLogged("timeEndPeriod(1)"), checked ? 1 : 0);
        // Nothing further is asked of the window that is gone.
        EXPECT_EQ(CallLog().back(), checked ? "timeEndPeriod(1)" : "PumpEvents");
    }
}

TEST_F(TestRunTest, AnErrorStopsTheRunWhereItHappens)
{
    view.checked = true;
    // The fake logs the call before this hook throws, so the entry is there although the request
    // failed.
    Clock().onBeginPeriod = [](std::uint32_t) {
        throw std::runtime_error("winmm.dll: timeBeginPeriod cannot be bound");
    };
    EXPECT_THROW(Command1_Click(view, FakeTiming()), std::runtime_error);
    // No timeEndPeriod follows, since a request that failed leaves nothing to withdraw. The button
    // and caption are not put back either.
    EXPECT_EQ(CallLog().back(), "timeBeginPeriod(1)");
    EXPECT_EQ(view.caption, BusyCaption);
    EXPECT_FALSE(view.startEnabled);
    EXPECT_TRUE(view.lines.empty());
}

// How each way a press of Start can end reaches the window, and what it
// leaves of the one-run-at-a-time flag.
TEST_F(TestRunTest, ClickStartReportsEachOutcomeOnce)
{
    struct Case {
        const char* name;
        std::function<void(int yield)> onPump;
        RunOutcome::Kind kind;
        const char* failure;
        bool runningAfter; // only a finished run lets the next one start
    };
    // The hooks throw at the first yield, when the window is already busy but no probe has run.
    // The thrown int is no std::exception and so has no message to pass on, hence the fixed text.
    // The empty hook of the first case is skipped by the view.
    const Case cases[] = {
        {"finished", nullptr, RunOutcome::Finished, "", false},
        {"window closed", [](int) { throw RunStopped(); }, RunOutcome::WindowClosed, "", true},
        {"a window operation failed", [](int) { throw std::runtime_error("Setting the window title failed"); },
            RunOutcome::Failed, "Setting the window title failed", true},
        {"something else was thrown", [](int) { throw 42; }, RunOutcome::Failed, "unknown error", true},
    };
    for (const Case& c : cases) {
        ResetFakeTiming();
        RecordingView view;
        view.onPump = c.onPump;
        bool running = false;
        const RunOutcome outcome = ClickStart(view, running, FakeTiming());
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        // The flag stays set after a closed window or a failure, so a later press with the same
        // flag would be turned away as already running.
        EXPECT_EQ(running, c.runningAfter) << c.name;
        EXPECT_EQ(CountLogged("SetStartEnabled(false)"), 1) << c.name;
        // A failure leaves the window as it found it: busy.
        EXPECT_EQ(view.caption, c.kind == RunOutcome::Finished ? IdleCaption : BusyCaption) << c.name;
    }
}

TEST_F(TestRunTest, ClickStartDuringARunStartsNothing)
{
    bool running = false;
    // Starts as Finished so that the AlreadyRunning expected below can only come from the inner
    // call.
    RunOutcome second{RunOutcome::Finished, {}};
    view.onPump = [&](int yield) {
        if (yield == 1) {
            // A press handled while the run pumps events. The outer call must have set the flag
            // before its first yield for this one to be refused.
            second = ClickStart(view, running, FakeTiming());
        }
    };
    EXPECT_EQ(ClickStart(view, running, FakeTiming()).kind, RunOutcome::Finished);
    EXPECT_EQ(second.kind, RunOutcome::AlreadyRunning);
    EXPECT_EQ(CountLogged("SetStartEnabled(false)"), 1);
    // Two readings for each of the three probes: the refused press added none.
    EXPECT_EQ(CountLogged("GetTickCount"), 6);
    EXPECT_FALSE(running);
}

} // namespace
