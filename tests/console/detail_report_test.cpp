// --detail against the fake timing layer and a fake fine clock: what the
// recorder keeps of every sleep, and what the report makes of it.
#include "detail_report.h"
#include "fake_timing.h"
#include "recorded_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Measures sleeps on fake clocks and checks what the recorder keeps and how the verdict, warnings,
// tables, JSON and CSV present it. A test sets the fake's sleep costs and, where needed, timerNow,
// then runs Measure and hands the runs to a report function, usually with the fixture's context.
// Two sources describe the timer: timerNow answers while the rows are measured, and the context
// tells the report what the timer was before the run, raised or held. SetUp resets this shared
// state, so it must come before a test's own settings, and tests that loop over cases call it
// again for each.
const FineClock FakeFine{FakeFineNow, 1000000000, "fake clock"};

// The timer as a fake platform reports it: what `timerNow` says at each call.
std::function<TimerState()> timerNow;
// An empty std::function throws when called, so a test that sets no timerNow gets a default
// TimerState at every reading, which means a timer that never changes.
TimerState FakeTimer()
{
    return timerNow ? timerNow() : TimerState{};
}

class DetailTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of a table, so everything a case may alter has to be
    // reset here. The starting timer is a slack of 50000 ns (50 µs).
    void SetUp() override
    {
        ResetFakeTiming();
        timerNow = nullptr;
        context = ReportContext{};
        context.fine = FakeFine;
        context.everySleepTimed = true;
        context.timerBefore.kind = TimerState::Kind::Slack;
        context.timerBefore.slackNs = 50000;
    }
    // A test may leave a lambda here that refers to its own locals, which are gone by now, so it
    // must not stay callable.
    void TearDown() override { timerNow = nullptr; }

    // Measures with the fine clock and the fake timer attached. Calling MeasureRuns without the
    // last argument, as two tests do, gives the plain measurement with no detail per sleep.
    std::vector<RunResult> Measure(int runs = 1, bool raise = false)
    {
        const DetailClocks clocks{FakeFine, FakeTimer};
        return MeasureRuns(runs, raise, FakeTiming(), {}, &clocks);
    }

    ReportContext context;
};

TEST_F(DetailTest, EverySleepIsTimedAndTheTickSeriesStaysTheClassicOne)
{
    // Each Sleep(n) lasts n ms + 30 µs on the fine clock and n ms on the ticks.
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 30000; };
    const std::vector<RunResult> runs = Measure();
    // Taken before the reset, because the second measurement below must start with a log of its
    // own for the two to be comparable.
    const std::vector<std::string> detailedLog = CallLog();

    ResetFakeTiming();
    MeasureRuns(1, false, FakeTiming(), {});
    EXPECT_EQ(detailedLog, CallLog()) << "the fine clock must add no timing call";

    ASSERT_EQ(runs.size(), 1u);
    for (const RowResult& row : runs[0].rows) {
        ASSERT_TRUE(row.detail.has_value());
        ASSERT_EQ(row.detail->sleepNs.size(), static_cast<std::size_t>(row.sleeps));
        for (const std::int64_t sleep : row.detail->sleepNs) {
            EXPECT_EQ(sleep, std::int64_t{row.request} * 1000000 + 30000);
        }
        // For the 1 ms row this is 1000 sleeps of 1030000 ns, so 1030000000 ns. The ticks below
        // still say 1000, because the extra 30 µs exists on the fine clock only.
        EXPECT_EQ(row.detail->fineElapsedNs, row.sleeps * (std::int64_t{row.request} * 1000000 + 30000));
        EXPECT_EQ(row.elapsedTicks, 1000);
    }
}

TEST_F(DetailTest, WarningsProtectTheReading)
{
    // One warning and how to provoke it. The arrange step sets the fakes before measuring, and
    // raise goes to both the measurement and the context.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool raise;
        std::string kind; // of exactly one warning
        std::string expected; // a part of its message
    };
    // Lives outside the table because the first case's lambda holds it by reference and counts the
    // timer readings with it.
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
                // The counter is copied into the mutable lambda, which outlives this function; a
                // reference to the local would dangle by the time the sleeps are measured.
                int sleep = 0;
                Clock().fineSleepCost = [sleep](std::uint32_t request) mutable {
                    // The first three sleeps last 999000 ns, all others exactly their request. The
                    // count runs on across the rows, so only the first row, 1 ms, has early
                    // sleeps.
                    return std::int64_t{request} * 1000000 - (++sleep <= 3 ? 1000 : 0);
                };
            },
            false, "early_sleeps", "1 ms row: 3 of 1000 sleeps ended before their request (shortest 0.999 ms)"},
        {"a raise that did nothing", [] {}, true, "timer_not_finer", "the timer request did not make the timer finer"},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, so without this call a case would inherit the
        // costs, timer and context of the one before.
        SetUp();
        readings = 0;
        c.arrange();
        context.raise = c.raise;
        const std::vector<RunResult> runs = Measure(1, c.raise);
        if (c.raise) {
            context.timerRaised = context.timerBefore; // the slack stayed where it was
        }
        const std::vector<Warning> warnings = DetailWarnings(runs, context);
        int matches = 0;
        std::string messages;
        for (const Warning& warning : warnings) {
            // Kind and text must both fit. Warnings of other kinds do not fail the case, but they
            // are listed in the failure message.
            matches += warning.kind == c.kind && warning.message.find(c.expected) != std::string::npos ? 1 : 0;
            messages += warning.kind + ": " + warning.message + "\n";
        }
        EXPECT_EQ(matches, 1) << c.name << ":\n" << messages;
    }

    // And a clean run has none.
    SetUp();
    // With no cost set, a sleep lasts exactly its request, and with no timerNow the timer reads
    // the same each time, so there is nothing to warn about.
    EXPECT_TRUE(DetailWarnings(Measure(), context).empty());
}

// The verdict says how the timer came to be as measured, and a warning says
// what is known when a raise did nothing, never more.
TEST_F(DetailTest, TheTimerVerdictFollowsWhatTheMeasurementUsed)
{
    // The fields count units of 100 ns: 156250 is 15.625 ms, 5000 is 0.5 ms and a current value of
    // 10000 is 1 ms.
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
    // Only the end of the verdict is compared, since its start holds the measured figures. A case
    // that expects a warning also needs a non-empty notInWarning, because searching for an empty
    // string succeeds at position 0 and would fail the check.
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
                // The raise flag stays false, so the same slack of 1 ns as in the case above has
                // to be put down to the option.
                c.askedSlackNs = 1;
                c.timerHeld = slack(1);
            },
            "the timer slack is 1 ns (set by --slack 1).", "", ""},
        {"--resolution granted finer than asked",
            [&](ReportContext& c) {
                c.timerBefore = interval(156250);
                c.askedResolution100ns = 20000;
                c.grantedResolution100ns = 10000;
                c.timerHeld = interval(10000);
            },
            "the timer runs at 1.000 ms (--resolution asked 2.000 ms, granted 1.000 ms).", "", ""},
        {"a raise where the interval was already finer than the default",
            [&](ReportContext& c) {
                // The interval is 1 ms before and after, so the raise changed nothing, yet it was
                // already below the coarsest 15.625 ms.
                c.raise = true;
                c.timerBefore = interval(10000);
                c.timerRaised = interval(10000);
            },
            "the timer runs at 1.000 ms (raised, not granted).",
            "as before the run, which was already finer than the default 15.625 ms", "another program"},
        {"a raise at the finest interval, Windows 7",
            [&](ReportContext& c) {
                // Before and after are equal here too, but at the finest value, 5000, so the
                // verdict must not read "not granted".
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
                // The timer states are those of the Windows 7 case; only the version differs, and
                // it alone must change the explanation in the warning.
                c.raise = true;
                c.facts.os = "Windows";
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
        SetUp();
        test.arrange(context);
        const std::vector<RunResult> runs = Measure(1, context.raise);
        const std::string verdict = VerdictLine(runs, context);
        // The min keeps the subtraction from wrapping round when the verdict is shorter than the
        // expected end; the whole verdict is then compared and the check fails with its text.
        EXPECT_EQ(verdict.substr(verdict.size() - std::min(verdict.size(), test.verdictEnd.size())), test.verdictEnd)
            << test.name << ": " << verdict;
        const std::vector<Warning> warnings = TimerRequestWarnings(context);
        if (test.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << test.name << ": " << (warnings.empty() ? "" : warnings.front().message);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << test.name;
        const std::string& message = warnings[0].message;
        EXPECT_NE(message.find(test.warning), std::string::npos) << test.name << ": " << message;
        EXPECT_EQ(message.find(test.notInWarning), std::string::npos) << test.name << ": " << message;
    }
}

TEST_F(DetailTest, TheVerdictAndTheTablesReadAsOnATerminal)
{
    // Each 1 ms sleep lasts 1.95 ms, except every hundredth, 2.09 ms.
    int sleep = 0;
    // Only the 1 ms requests are counted: 1000 sleeps give 10 of 2.09 ms and 990 of 1.95 ms. In
    // sorted order the 990th is still 1.95 ms, which is why p99 equals the median.
    Clock().fineSleepCost = [&](std::uint32_t request) {
        if (request != 1) {
            return std::int64_t{request} * 1000000;
        }
        return ++sleep % 100 == 0 ? std::int64_t{2090000} : std::int64_t{1950000};
    };
    Clock().sleepCost = [&](std::uint32_t request) { return request == 1 ? 2u : request; };
    // A fresh state drops the fixture's slack, so the report speaks of an interval: 15.625 ms
    // before the run and 1 ms once raised.
    context.timerBefore = TimerState{};
    context.timerBefore.current100ns = 156250;
    context.raise = true;
    context.timerRaised = TimerState{};
    context.timerRaised->current100ns = 10000;
    context.tickStepMs = 15.625;
    const std::vector<RunResult> runs = Measure(1, true);

    EXPECT_EQ(VerdictLine(runs, context),
        "Sleep(1) lasts 1.950 ms at the median and 1.950 ms at p99; the timer runs at 1.000 ms (raised, granted).");
    const std::string tables = DetailTables(runs, context, true);
    // Fits an 80-column terminal, in ASCII but for the missing percentile's dash.
    std::size_t start = 0;
    while (start < tables.size()) {
        const std::size_t end = tables.find('\n', start);
        // Has to stop the test: with npos, end + 1 would wrap to 0 and the loop would start over
        // for ever.
        ASSERT_NE(end, std::string::npos);
        const std::string line = tables.substr(start, end - start);
        const std::string dash = "–"; // three bytes, one column
        std::size_t columns = 0;
        // The columns are counted in the loop header, so a dash skipped with continue still counts
        // as one column although it moves on by three bytes.
        for (std::size_t at = 0; at < line.size(); ++columns) {
            if (line.compare(at, dash.size(), dash) == 0) {
                at += dash.size();
                continue;
            }
            EXPECT_TRUE(line[at] >= 0x20 && line[at] < 0x7F) << line;
            ++at;
        }
        EXPECT_LE(columns, 80u) << line;
        start = end + 1;
    }
    EXPECT_NE(tables.find("  50 ms     20  50.000  50.000  50.000       –  50.000"), std::string::npos) << tables;
    // Buckets of the raised timer's interval.
    EXPECT_NE(tables.find("1 ms: 1000 sleeps in buckets of 1.000 ms"), std::string::npos) << tables;
    // At a width of 1 ms, 1.95 ms falls into the bucket that starts at 1.000 and 2.09 ms into the
    // one at 2.000. The ten sleeps there are about 1% of the longest bar and still show one mark.
    EXPECT_NE(tables.find("1.000  ########################################    990  99.0%"), std::string::npos)
        << tables;
    EXPECT_NE(tables.find("2.000  #                                            10   1.0%"), std::string::npos)
        << tables;
    EXPECT_EQ(DetailTables(runs, context, false).find("buckets of"), std::string::npos);
}

TEST_F(DetailTest, WithoutAFineClockTheReportSaysSo)
{
    const std::vector<RunResult> runs = MeasureRuns(1, false, FakeTiming(), {});
    context.fine = FineClock{nullptr, 0, "QueryPerformanceCounter"};
    EXPECT_EQ(DetailTables(runs, context, true),
        "Each sleep could not be timed: the system refused a fine clock (QueryPerformanceCounter).\n");
    EXPECT_NE(VerdictLine(runs, context).find("on average (tick counter)"), std::string::npos);
    EXPECT_EQ(SamplesJson(runs[0].rows[0], context, ""), "null");
}

// The JSON histogram's buckets: the row's timer interval where the platform
// has one, else 25 µs; each starts at a multiple of the width.
TEST_F(DetailTest, TheJsonHistogramIsInTheTimersBuckets)
{
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 950000; };
    timerNow = [] {
        TimerState timer;
        timer.kind = TimerState::Kind::Interval;
        timer.current100ns = 10000;
        return timer;
    };
    // The context is the same for both calls, so the width must come from the timer recorded with
    // the row: 10000 units of 100 ns are 1000000 ns, and 1950000 ns falls into the bucket at
    // 1000000.
    std::string json = SamplesJson(Measure()[0].rows[0], context, "");
    EXPECT_NE(json.find("\"histogram\": {\"width_ns\": 1000000, \"counts_by_start_ns\": {\"1000000\": 1000}, "
                        "\"overflow\": 0}"),
        std::string::npos)
        << json;
    timerNow = nullptr; // Linux: the slack, no interval
    json = SamplesJson(Measure()[0].rows[0], context, "");
    // 1950000 is exactly 78 times 25000, so the sleep lies on the start of its bucket.
    EXPECT_NE(json.find("\"width_ns\": 25000, \"counts_by_start_ns\": {\"1950000\": 1000}"), std::string::npos) << json;
}

TEST_F(DetailTest, SamplesAsCsvOneLinePerSleep)
{
    const std::string csv = std::string(SamplesCsvHeader) + "\n" + SamplesCsv(Measure(2));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < csv.size();) {
        const std::size_t end = csv.find('\n', start);
        lines.push_back(csv.substr(start, end - start));
        start = end + 1;
    }
    // One header, then two runs of 1000, 200 and 20 sleeps for the 1, 5 and 50 ms rows. The index
    // starts at 1 and begins again with each row.
    ASSERT_EQ(lines.size(), 1u + 2u * 1220u);
    EXPECT_EQ(lines[0], "run,request_ms,index,duration_ns");
    EXPECT_EQ(lines[1], "1,1,1,1000000");
    EXPECT_EQ(lines[1000], "1,1,1000,1000000");
    EXPECT_EQ(lines[1001], "1,5,1,5000000");
    EXPECT_EQ(lines.back(), "2,50,20,50000000");
}

} // namespace
