// The verdicts in words, from results measured on the fake timing layer:
// the closing sentence follows what the measurement used, and a CPU's
// verdict names it with what the system says of it, or says it cannot tell.
#include "measured_result.h"
#include "verdict_wording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using VerdictWordingTest = MeasuredResultTest;

// Measures a prepared context on the fake timing layer and compares the sentences made from the
// result with expected text, first for the timer's state, then for the CPUs. Jitter turns a
// sleep's number into a lateness of 10000 to 49999 ns, the same on every run, so the leading
// digits of a p99 can be written into the expectations; TailOnTwo builds on it. Both tests measure
// more than once in one fixture, so they put the shared state back before measuring again.
std::int64_t Jitter(int n)
{
    return 10000 + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

// CPU 2's every 20th sleep 2 ms late.
std::int64_t TailOnTwo(std::int32_t cpu, int n)
{
    // Of 1000 sleeps 50 are delayed, 5 %, so the p99 falls among them: 1 ms asked, 2 ms of delay
    // and the jitter give 3.01 to 3.05 ms.
    return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0);
}

// The verdict says how the timer came to be as measured, and a warning says
// what is known when a raise did nothing, never more.
TEST_F(VerdictWordingTest, TheTimerVerdictFollowsWhatTheMeasurementUsed)
{
    // Counted in units of 100 ns: 156250 is 15.625 ms and 5000 is 0.5 ms, so a current of 5000 is
    // already the finest.
    const auto interval = [](std::uint32_t current) {
        TimerState timer;
        timer.kind = TimerState::Kind::Interval;
        timer.coarsest100ns = 156250;
        timer.finest100ns = 5000;
        timer.current100ns = current;
        return timer;
    };
    const auto slack = [](std::uint64_t ns) {
        TimerState timer;
        timer.kind = TimerState::Kind::Slack;
        timer.slackNs = ns;
        return timer;
    };
    struct Case {
        const char* name;
        std::function<void(ReportContext&)> arrange;
        std::string verdictEnd;
        std::string warning; // empty: none
        std::string notInWarning;
    };
    const Case cases[] = {
        {"a raise that made the slack finer",
            [&](ReportContext& c) {
                c.raise = true;
                c.timerRaised = slack(1);
            },
            "the timer slack is 1 ns (raised, granted).", "", ""},
        {"--slack held, not a raise",
            [&](ReportContext& c) {
                c.askedSlackNs = 1;
                c.timerHeld = slack(1);
            },
            "the timer slack is 1 ns (set by --slack 1).", "", ""},
        {"--resolution granted finer than asked",
            [&](ReportContext& c) {
                // Asked 20000 is 2 ms and granted 10000 is 1 ms; the verdict has to print both.
                c.timerBefore = interval(156250);
                c.askedResolution100ns = 20000;
                c.grantedResolution100ns = 10000;
                c.timerHeld = interval(10000);
            },
            "the timer runs at 1.000 ms (--resolution asked 2.000 ms, granted 1.000 ms).", "", ""},
        {"a raise where the interval was already finer than the default",
            [&](ReportContext& c) {
                c.raise = true;
                // Same interval before and after, yet coarser than the finest 0.5 ms, so the
                // verdict reads "not granted" and not "already at its finest".
                c.timerBefore = interval(10000);
                c.timerRaised = interval(10000);
            },
            "the timer runs at 1.000 ms (raised, not granted).",
            "as before the run, which was already finer than the default 15.625 ms", "another program"},
        {"a raise at the finest interval, Windows 7",
            [&](ReportContext& c) {
                c.raise = true;
                c.facts.os = "Windows";
                c.facts.version = "6.1.7601";
                c.timerBefore = interval(5000);
                c.timerRaised = interval(5000);
            },
            "the timer runs at 0.500 ms (raised; it was already at its finest).",
            "its interval 0.500 ms was already the finest this system offers", "per process"},
        {"a raise at the finest interval, Windows 10 22H2",
            [&](ReportContext& c) {
                c.raise = true;
                c.facts.os = "Windows";
                // The timer is as in the case above; only the system's version differs, and with
                // it the warning.
                c.facts.version = "10.0.19045";
                c.timerBefore = interval(5000);
                c.timerRaised = interval(5000);
            },
            "(raised; it was already at its finest).",
            "counts for its own process only, so the system-wide interval does not show whether this process "
            "benefits",
            "another program"},
    };
    for (const Case& test : cases) {
        // GoogleTest calls SetUp once for the whole test, but each case arranges only the fields
        // it needs, so the fixture is set up again first.
        SetUp();
        test.arrange(context);
        const Result result = MeasuredRuns(context);
        const std::string verdict = VerdictSentence(result);
        // Compares only the end. The min keeps the start at 0 when the verdict is the shorter one;
        // otherwise the subtraction would wrap and substr would throw.
        EXPECT_EQ(verdict.substr(verdict.size() - std::min(verdict.size(), test.verdictEnd.size())), test.verdictEnd)
            << test.name << ": " << verdict;
        if (test.warning.empty()) {
            EXPECT_TRUE(result.warnings.empty())
                << test.name << ": " << (result.warnings.empty() ? "" : result.warnings.front().message);
            continue;
        }
        ASSERT_EQ(result.warnings.size(), 1u) << test.name;
        const std::string& message = result.warnings[0].message;
        EXPECT_NE(message.find(test.warning), std::string::npos) << test.name << ": " << message;
        // A case with a warning must also give a notInWarning: find of an empty string returns 0,
        // not npos, and would fail here.
        EXPECT_EQ(message.find(test.notInWarning), std::string::npos) << test.name << ": " << message;
    }
}

TEST_F(VerdictWordingTest, TheVerdictNamesTheCpuWithWhatTheSystemSaysOfItOrSaysItCannotTell)
{
    // CPU 2 has every property, CPU 1 is listed with none and CPU 0 is not listed.
    context.facts.cpuFacts = {{.cpu = 2, .isolated = true, .nohzFull = true, .cpusetIsolated = true}, {.cpu = 1}};
    const Result result = MeasuredOnCpus(context, {0, 1, 2}, TailOnTwo, {{1000000, 1000}, {50000000, 20}});
    ASSERT_EQ(result.cpuVerdicts.size(), 2u);
    const std::string named = CpuVerdictText(result.cpuVerdicts[0], result.context.facts);
    // rfind from position 0 tests the prefix, which stops at "3.0" because the digits after it
    // come from the jitter.
    EXPECT_EQ(named.rfind("CPU 2 (isolated, nohz_full, an isolated cpuset) p99 3.0", 0), 0u) << named;
    EXPECT_NE(named.find(" ms on the other 2, worse beyond the noise"), std::string::npos) << named;
    // Twenty sleeps a CPU are four blocks for the median, too few to compare.
    EXPECT_EQ(CpuVerdictText(result.cpuVerdicts[1], result.context.facts),
        "too few sleeps to compare the CPUs (each needs 5 blocks)");
    // Of several rows the closing sentence counts what each row's says.
    EXPECT_EQ(VerdictSentence(result),
        "Across 3 CPUs at once, of 2 rows: CPU 2 (isolated, nohz_full, an isolated cpuset) worse beyond the noise in "
        "1 (1 ms) and too few sleeps to compare them in 1 (50 ms).");

    ResetFakeTiming();
    fake_mechanisms::Reset();
    // Without CPU 2 TailOnTwo adds no delay, so both CPUs have the same jitter and a p99 of 1.01
    // to 1.05 ms.
    const Result alike = MeasuredOnCpus(context, {0, 1}, TailOnTwo, {{1000000, 1000}});
    const std::string none = CpuVerdictText(alike.cpuVerdicts[0], alike.context.facts);
    EXPECT_EQ(none.rfind("no CPU stands out (p99 1.0", 0), 0u) << none;
    EXPECT_NE(none.find(" ms on both)"), std::string::npos) << none;
}

} // namespace
