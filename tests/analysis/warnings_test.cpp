// The warnings that protect the reading: a timer changed during a row,
// clocks that disagree, sleeps that ended early, a raise that did nothing;
// their figures with units, and each named by its way.
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using WarningsTest = MeasuredResultTest;

// The timer as a fake platform reports it: what `timerNow` says at each call.
std::function<TimerState()> timerNow;
TimerState FakeTimer()
{
    return timerNow ? timerNow() : TimerState{};
}

TEST_F(WarningsTest, WarningsProtectTheReading)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool raise;
        std::string kind; // of exactly one warning
        std::string expected; // a part of its message
    };
    int readings = 0;
    const Case cases[] = {
        {"the timer changed during a row",
            [&] {
                timerNow = [&] {
                    TimerState state;
                    state.kind = TimerState::Kind::Slack;
                    state.slackNs = ++readings == 2 ? 1 : 50000; // the end of the first row
                    return state;
                };
            },
            false, "timer_changed", "1 ms row: the timer changed during the row, from slack 50000 ns to slack 1 ns"},
        {"the clocks disagree by more than a tick step",
            [] { Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1002000; }; },
            false, "clocks_disagree", "5 ms row: the fine clock and the tick counter disagree by 2.000 ms"},
        {"sleeps ended early",
            [] {
                int sleep = 0;
                Clock().fineSleepCost = [sleep](std::uint32_t request) mutable {
                    return std::int64_t{request} * 1000000 - (++sleep <= 3 ? 1000 : 0);
                };
            },
            false, "early_sleeps", "1 ms row: 3 of 1000 sleeps ended before their request (shortest 0.999 ms)"},
        {"a raise that did nothing", [] {}, true, "timer_not_finer", "the timer request did not make the timer finer"},
    };
    for (const Case& c : cases) {
        SetUp();
        timerNow = nullptr;
        readings = 0;
        c.arrange();
        context.raise = c.raise;
        if (c.raise) {
            context.timerRaised = context.timerBefore; // the slack stayed where it was
        }
        const Result result = MeasuredRuns(context, 1, FakeTimer);
        int matches = 0;
        std::string messages;
        for (const Warning& warning : result.warnings) {
            matches += warning.kind == c.kind && warning.message.find(c.expected) != std::string::npos ? 1 : 0;
            messages += warning.kind + ": " + warning.message + "\n";
        }
        EXPECT_EQ(matches, 1) << c.name << ":\n" << messages;
    }

    // The figures of a warning carry their units, and where it happened.
    SetUp();
    timerNow = nullptr;
    Clock().fineSleepCost = [](std::uint32_t request) {
        return std::int64_t{request} * 1000000 - (request == 5 ? 2000 : 0);
    };
    const Result early = MeasuredRuns(context, 1);
    ASSERT_EQ(early.warnings.size(), 1u);
    const std::vector<Figure>& figures = early.warnings[0].figures;
    ASSERT_EQ(figures.size(), 5u);
    EXPECT_EQ(figures[1].key + "_" + figures[1].unit, "request_ms");
    EXPECT_EQ(figures[1].text, "5") << "the request's exact digits";
    EXPECT_EQ(figures[2].key, "early");
    EXPECT_TRUE(figures[2].unit.empty()) << "a count has no unit";
    EXPECT_EQ(figures[2].whole, 200);
    EXPECT_EQ(figures[4].key + "_" + figures[4].unit, "shortest_ms");
    EXPECT_DOUBLE_EQ(figures[4].number, 4.998);

    // By mechanism, each row's warning names its mechanism.
    SetUp();
    fake_mechanisms::extraNs = -1000;
    const Result compared = MeasuredMechanisms(context, {&Classic, &Logged});
    ASSERT_EQ(compared.warnings.size(), 3u) << "the logging timer's three rows end early";
    EXPECT_EQ(compared.warnings[0].message.rfind("logged: 1 ms row: 1000 of 1000", 0), 0u)
        << compared.warnings[0].message;
    EXPECT_EQ(compared.warnings[0].figures.front().key, "mechanism");
    EXPECT_EQ(compared.warnings[0].figures.front().text, "logged");

    // And a clean run has none.
    SetUp();
    EXPECT_TRUE(MeasuredRuns(context).warnings.empty());
}

} // namespace
