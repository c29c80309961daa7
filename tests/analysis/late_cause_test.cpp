// Why a row's sleeps were late: each share measured beside its series with
// its figure, largest first, what is left unexplained, the kind of the
// largest, and what the system says beside the row.
#include "figure_text.h"
#include "late_cause.h"
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using LateCauseTest = MeasuredResultTest;

// A 1 ms row of 100 sleeps of 1.1 ms (10 ms late in all), as one run.
RowDetail LateRow()
{
    RowDetail detail;
    for (int sleep = 0; sleep < 100; ++sleep) {
        detail.sleepNs.push_back(1100000);
        Tally(detail.tally, 1100000, 1000000);
    }
    detail.fineElapsedNs = 110000000;
    return detail;
}

// The row figured as the program figures it, in `context`.
Result FiguredRow(RowDetail detail, const ReportContext& context)
{
    RunResult run;
    run.rows.push_back(RowResult{1000000, 100, 110, 1.1, std::move(detail)});
    std::vector<MechanismRuns> measured(1);
    measured[0].runs.push_back(std::move(run));
    return MakeResult(context, std::move(measured), false);
}

// Why a row's sleeps were late: each share measured beside its series with
// its figure, largest first, what is left unexplained, and the kind of the
// largest where it is no less than the rest. The row: 100 sleeps of 1 ms,
// each 0.1 ms late, over 110 ms.
TEST(LateCause, EachMeasuredShareLargestFirstAndWhatIsLeft)
{
    const struct Case {
        const char* name;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> waitsNs; // waited, before and after
        std::uint64_t switches;
        std::optional<CpuTimes> cpuAfter; // from all zero
        std::uint32_t timerAfter100ns; // before: 156250
        std::optional<std::uint64_t> slackNs; // none: Windows
        bool realtime;
        const char* kind;
        const char* reading;
        double unexplainedMs;
    } cases[] = {
        {"waiting for a CPU", std::pair(std::uint64_t{7}, std::uint64_t{20000007}), 3, std::nullopt, 156250, 50000,
            false, "waiting",
            "late by 10.000 ms in all: 20.000 ms waiting for a CPU while the thread could run (it was preempted 3 "
            "times), up to 5.000 ms from the timer slack (50000 ns a wake); together these can account for all of it",
            0},
        {"waiting, preempted once", std::pair(std::uint64_t{7}, std::uint64_t{20000007}), 1, std::nullopt, 156250,
            std::nullopt, false, "waiting",
            "late by 10.000 ms in all: 20.000 ms waiting for a CPU while the thread could run (it was preempted "
            "once); together these can account for all of it",
            0},
        // The slack is counted: 100 wakes of up to 50 µs each.
        {"the slack, the largest", std::pair(std::uint64_t{0}, std::uint64_t{1000000}), 0, std::nullopt, 156250, 50000,
            false, "slack",
            "late by 10.000 ms in all: up to 5.000 ms from the timer slack (50000 ns a wake), 1.000 ms waiting for a "
            "CPU while the thread could run; 4.000 ms left unexplained",
            4},
        // A slack above each sleep's lateness accounts for that lateness only.
        {"a slack above the lateness", std::nullopt, 0, std::nullopt, 156250, 200000, false, "slack",
            "late by 10.000 ms in all: up to 10.000 ms from the timer slack (200000 ns a wake); together these can "
            "account for all of it; no count of waits for a CPU on this system",
            0},
        {"a busy system where waits are not counted", std::nullopt, 0, CpuTimes{900, 1000, 0, 100}, 156250,
            std::nullopt, false, "busy",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "90 % of the system's CPU time in use over the row, 10 % by this program: the system was busy",
            10},
        {"a busy system, yet the thread hardly waited", std::pair(std::uint64_t{0}, std::uint64_t{100000}), 0,
            CpuTimes{900, 1000, 0, 100}, 156250, std::nullopt, false, "unexplained",
            "late by 10.000 ms in all: 0.100 ms waiting for a CPU while the thread could run; 9.900 ms left "
            "unexplained; 90 % of the system's CPU time in use over the row, 10 % by this program: the system was "
            "busy",
            9.9},
        // The kernel's tick sample missed the thread's short wakes: its own
        // exact time is the least that was in use, never more than the whole.
        {"this program's time above the tick sample", std::nullopt, 0, CpuTimes{20, 1000, 0, 90}, 156250, std::nullopt,
            false, "unexplained",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "at least 9 % of the system's CPU time in use over the row, by this program (the kernel's sampling at "
            "its ticks counted 2 %)",
            10},
        // Above it by less than the whole percents shown: no "at least 0 %".
        {"this program's time above the tick sample by a fraction", std::nullopt, 0, CpuTimes{2, 1000, 0, 4}, 156250,
            std::nullopt, false, "unexplained",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "0 % of the system's CPU time in use over the row, 0 % by this program",
            10},
        // Steal over the row's span: 10 % of its 110 ms.
        {"steal", std::nullopt, 0, CpuTimes{100, 1000, 100}, 156250, 50000, false, "steal",
            "late by 10.000 ms in all: about 11.000 ms while the hypervisor gave the CPU time elsewhere (10.0 % "
            "steal), up to 5.000 ms from the timer slack (50000 ns a wake); together these can account for all of "
            "it; no count of waits for a CPU on this system; 10 % of the system's CPU time in use over the row, 0 % "
            "by this program",
            0},
        // Windows counts no steal: it is not read as none.
        {"steal not counted", std::pair(std::uint64_t{0}, std::uint64_t{100000}), 0, CpuTimes{100, 1000, 0, 0, false},
            156250, std::nullopt, false, "unexplained",
            "late by 10.000 ms in all: 0.100 ms waiting for a CPU while the thread could run; 9.900 ms left "
            "unexplained; no count of steal on this system; 10 % of the system's CPU time in use over the row",
            9.9},
        {"the timer changed", std::nullopt, 0, std::nullopt, 10000, std::nullopt, false, "timer-changed",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system; "
            "the timer interval changed during the row, from ",
            10},
        {"nothing counted, under SCHED_FIFO", std::nullopt, 0, std::nullopt, 156250, 50000, true, "unexplained",
            "late by 10.000 ms in all; nothing measured accounts for it; no count of waits for a CPU on this system",
            10},
    };
    for (const Case& c : cases) {
        RowDetail detail = LateRow();
        if (c.waitsNs) {
            detail.before.waits = ThreadWaits{c.waitsNs->first, 1};
            detail.after.waits = ThreadWaits{c.waitsNs->second, 1 + c.switches};
        }
        if (c.cpuAfter) {
            detail.before.cpu = CpuTimes{};
            detail.before.cpu->stealCounted = c.cpuAfter->stealCounted;
            detail.after.cpu = c.cpuAfter;
        }
        detail.before.timer.kind = detail.after.timer.kind = TimerState::Kind::Interval;
        detail.before.timer.current100ns = 156250;
        detail.after.timer.current100ns = c.timerAfter100ns;
        ReportContext context = DetailedContext();
        context.timerBefore.slackNs = c.slackNs;
        context.realtimePolicy = c.realtime;
        const Result result = FiguredRow(std::move(detail), context);
        const RowFigures& row = result.mechanisms.at(0).pooled.at(0);
        EXPECT_STREQ(LateKindName(row.cause.kind), c.kind) << c.name;
        EXPECT_EQ(row.cause.message.substr(0, std::string(c.reading).size()), c.reading) << c.name;
        EXPECT_DOUBLE_EQ(row.latenessNs, 10000000.0) << c.name;
        EXPECT_NEAR(row.cause.unexplainedNs, c.unexplainedMs * 1e6, 0.5) << c.name;
        EXPECT_EQ(row.stealShare.has_value(), c.cpuAfter && c.cpuAfter->stealCounted) << c.name;
        for (std::size_t at = 1; at < row.cause.shares.size(); ++at) {
            EXPECT_GE(row.cause.shares[at - 1].ns, row.cause.shares[at].ns) << c.name << ": largest first";
        }
    }

    // What the system says beside the row: the slowest idle state, as a
    // share of at most its exit latency a wake (here above each sleep's
    // lateness), and the power-throttling opt-out where this version
    // honours it but refused it.
    const struct {
        std::optional<std::string> optOut;
        bool honoured;
        const char* ending;
    } facts[] = {
        {std::nullopt, false, "; together these can account for all of it"},
        {"refused (error 87)", true,
            "; together these can account for all of it; the opt-out of power throttling for the timer was refused "
            "(error 87)"},
        {"refused (error 87)", false, "; together these can account for all of it"},
        {"succeeded", true, "; together these can account for all of it"},
    };
    for (const auto& test : facts) {
        ReportContext context = DetailedContext();
        context.facts.deepestIdle = IdleState{"C6", 133};
        context.facts.powerThrottlingOptOut = test.optOut;
        context.facts.powerThrottlingHonoured = test.honoured;
        RowDetail detail = LateRow();
        detail.before.waits = ThreadWaits{0, 1};
        detail.after.waits = ThreadWaits{0, 1};
        const Result result = FiguredRow(std::move(detail), context);
        const LateCause& cause = result.mechanisms.at(0).pooled.at(0).cause;
        const std::string ending = test.ending;
        EXPECT_EQ(cause.message,
            "late by 10.000 ms in all: up to 10.000 ms leaving the slowest idle state, C6 (133 µs a wake, by the "
            "kernel's figure), up to 5.000 ms from the timer slack (50000 ns a wake)" +
                ending)
            << test.optOut.value_or("none");
        EXPECT_EQ(cause.kind, LateKind::IdleExit);
    }

    // Whether the longest sleeps woke on another CPU than the sleep before
    // them, where each of their CPUs is known.
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> cpus; // woke on, the one before
        std::optional<std::size_t> moved;
        const char* clause;
    } longest[] = {
        {{{3, 1}, {2, 2}, {4, 1}}, 2, "; 2 of the 3 longest woke on another CPU than the sleep before them"},
        {{{2, 2}}, 0, "; the 1 longest woke on the CPU of the sleep before them"},
        {{{3, 1}, {2, -1}}, std::nullopt, ""},
    };
    for (const auto& l : longest) {
        RowDetail detail;
        for (std::size_t sleep = 0; sleep < l.cpus.size(); ++sleep) {
            detail.sleepNs.push_back(1100000);
            Tally(detail.tally, 1100000, 1000000);
            detail.longest.push_back({1100000, 0, sleep + 1, 0, l.cpus[sleep].first, l.cpus[sleep].second});
        }
        RunResult run;
        run.rows.push_back(RowResult{1000000, static_cast<std::int32_t>(l.cpus.size()), 1, 1.1, std::move(detail)});
        std::vector<MechanismRuns> measured(1);
        measured[0].runs.push_back(std::move(run));
        const Result result = MakeResult(DetailedContext(), std::move(measured), false);
        const RowFigures& row = result.mechanisms.at(0).pooled.at(0);
        EXPECT_EQ(row.longestMoved, l.moved) << l.clause;
        const std::string clause = l.clause;
        if (clause.empty()) {
            EXPECT_EQ(row.cause.message.find(" longest "), std::string::npos) << row.cause.message;
        } else {
            EXPECT_EQ(row.cause.message.substr(row.cause.message.size() - clause.size()), clause);
        }
    }
}

// A way whose wake the timer slack does not delay (a timerfd) has no share
// of its lateness put down to the slack, whatever the thread's slack; a way
// that the slack delays has.
TEST_F(LateCauseTest, NoSlackIsCountedForAWayThatTheSlackDoesNotDelay)
{
    static const SleepMechanism SlackFree{"slack-free", "a timer the slack does not delay", "the free timer",
        fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1,
        false, true};
    fake_mechanisms::extraNs = 100000;
    const Result result = MeasuredMechanisms(context, {&Logged, &SlackFree});
    const auto hasSlack = [&](std::size_t way) {
        const std::vector<LateShare>& shares = result.mechanisms.at(way).pooled.at(0).cause.shares;
        return std::any_of(
            shares.begin(), shares.end(), [](const LateShare& share) { return share.kind == LateKind::Slack; });
    };
    ASSERT_TRUE(context.timerBefore.slackNs.has_value());
    EXPECT_TRUE(hasSlack(0)) << result.mechanisms.at(0).pooled.at(0).cause.message;
    EXPECT_FALSE(hasSlack(1)) << result.mechanisms.at(1).pooled.at(0).cause.message;
    EXPECT_EQ(result.mechanisms.at(1).pooled.at(0).cause.message.find("timer slack"), std::string::npos)
        << result.mechanisms.at(1).pooled.at(0).cause.message;
}

// A way whose wake waits for the timer's tick (Windows' waitable timer that
// is not high-resolution) has each sleep's lateness up to one timer interval
// put down to it, summed as the slack is; a way the interval does not bound
// has none. The fake layer makes each sleep late by `extraNs`; the interval
// is 0.5 ms.
TEST_F(LateCauseTest, TheTimerIntervalBoundsEachWakeOfAWayThatWaitsForItsTick)
{
    static const SleepMechanism TickBound{"tick-bound", "a timer that wakes on the timer's tick", "the tick timer",
        fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1,
        false, false, true};
    const struct {
        std::int64_t extraNs;
        double shareMsPerSleep; // the bound: the lateness, at most 0.5 ms a sleep
        LateKind kind;
    } cases[] = {
        {100000, 0.1, LateKind::TimerInterval},
        {1200000, 0.5, LateKind::Unexplained}, // 0.7 ms a sleep left, more than the share
    };
    for (const auto& c : cases) {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        fake_mechanisms::extraNs = c.extraNs;
        ReportContext windows = DetailedContext();
        windows.timerBefore = TimerState{};
        windows.timerBefore.current100ns = 5000;
        const Result result = MeasuredMechanisms(windows, {&Logged, &TickBound});
        const RowFigures& logged = result.mechanisms.at(0).pooled.at(0);
        const RowFigures& bound = result.mechanisms.at(1).pooled.at(0);
        EXPECT_TRUE(logged.cause.shares.empty()) << logged.cause.message;
        EXPECT_EQ(logged.cause.message.find("timer's tick"), std::string::npos) << logged.cause.message;
        ASSERT_EQ(bound.cause.shares.size(), 1u) << bound.cause.message;
        const LateShare& share = bound.cause.shares.front();
        EXPECT_EQ(share.kind, LateKind::TimerInterval);
        EXPECT_STREQ(LateKindName(share.kind), "timer-interval");
        EXPECT_STREQ(LateKindHow(share.kind), "at most");
        const double sleeps = static_cast<double>(bound.sleeps);
        EXPECT_NEAR(share.ns, c.shareMsPerSleep * 1e6 * sleeps, 0.5) << bound.cause.message;
        EXPECT_NEAR(bound.cause.unexplainedNs, bound.latenessNs - share.ns, 0.5);
        EXPECT_EQ(bound.cause.kind, c.kind) << bound.cause.message;
        const std::string sentence = "up to " + MsText(share.ns) + " ms waiting for the timer's tick (0.500 ms a wake)";
        EXPECT_NE(bound.cause.message.find(sentence), std::string::npos) << bound.cause.message;
    }
}

} // namespace
