// The console twin's own logic, on every platform: its command line, the
// escaping of what it echoes, and the summary of several runs against the
// fake timing layer.
#include "arguments.h"
#include "fake_timing.h"
#include "measurement.h"
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the console twin from its input to its output. ParseArguments and EscapeArgument run over
// tables of inputs, then MeasureRuns and Summarize run on fake timing, and last the JSON helpers
// are compared with exact text. The ConsoleRuns fixture resets the shared fake timing before its
// tests, which then set Clock().sleepCost to choose how long a sleep lasts. The rows of each
// RunResult go on to Summarize, which gives one summary per request length over the runs.
TEST(ConsoleArguments, FollowGetoptLongRules)
{
    // The defaults let a refused case stop after `ok`: its other fields are not compared.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool raise = false;
        bool json = false;
        int runs = 1;
        bool help = false;
        bool version = false;
    };
    const Case cases[] = {
        {{}, true, false, false, 1, false, false},
        {{"--raise", "--json"}, true, true, true, 1, false, false},
        {{"--runs", "7"}, true, false, false, 7, false, false},
        {{"--runs=1000"}, true, false, false, 1000, false, false},
        {{"--ra", "--j", "--ru=3"}, true, true, true, 3, false, false}, // unambiguous prefixes
        {{"--raise", "--"}, true, true, false, 1, false, false},
        {{"-h"}, true, false, false, 1, true, false},
        {{"--vers"}, true, false, false, 1, false, true},
        {{"--r"}, false}, // --raise or --runs
        {{"--runs"}, false}, // no value
        {{"--runs", "0"}, false},
        {{"--runs", "1001"}, false},
        {{"--runs=-3"}, false},
        {{"--runs=2x"}, false},
        {{"--json=yes"}, false},
        {{"--bogus"}, false},
        {{"-x"}, false},
        {{"extra"}, false},
        {{"--", "--raise"}, false}, // after "--" it is a stray word
        {{"-"}, false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so fields that no argument sets are checked at their defaults, such
        // as runs == 1 for an empty command line.
        Arguments parsed;
        std::string problem;
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += argument + " ";
        }
        const bool ok = ParseArguments(c.arguments, parsed, problem);
        EXPECT_EQ(ok, c.ok) << shown << "-> " << problem;
        // The fields mean something only when parsing succeeded as expected; a wrong verdict has
        // already failed above.
        if (ok && c.ok) {
            EXPECT_EQ(parsed.raise, c.raise) << shown;
            EXPECT_EQ(parsed.json, c.json) << shown;
            EXPECT_EQ(parsed.runs, c.runs) << shown;
            EXPECT_EQ(parsed.help, c.help) << shown;
            EXPECT_EQ(parsed.version, c.version) << shown;
        } else if (!ok) {
            EXPECT_FALSE(problem.empty()) << shown;
            // The problem is shown as one line, even when it quotes the user's argument.
            EXPECT_EQ(problem.find('\n'), std::string::npos) << shown;
        }
    }
}

TEST(ConsoleArguments, AreEchoedOnOneLineWithNothingRaw)
{
    struct Case {
        std::string argument;
        std::string shown;
    };
    // A backslash is doubled so that a typed \x1b and the byte 0x1b are shown differently. The C1
    // row splits its literal because the compiler would otherwise read \x9b2 as one hex escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"two\nlines", "two\\nlines"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {"中文", "中文"},
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"\xe4\xb8", "\\xe4\\xb8"}, // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"}, // an overlong slash
        {"\xc2\x9b"
         "2J",
            "\\xc2\\x9b2J"}, // a C1 control: the terminal's CSI
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"del\x7f", "del\\x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeArgument(c.argument), c.shown);
        Arguments parsed;
        std::string problem;
        // No argument in the table is a number, so --runs refuses each one and its message has to
        // quote it, escaped as EscapeArgument does.
        ASSERT_FALSE(ParseArguments({"--runs", c.argument}, parsed, problem));
        EXPECT_NE(problem.find(c.shown), std::string::npos) << problem;
    }
}

class ConsoleRuns : public ::testing::Test {
protected:
    // A sleepCost lambda refers to locals of the test that set it, so it must not be called once
    // that test has returned.
    void SetUp() override { ResetFakeTiming(); }
};

TEST_F(ConsoleRuns, SummarizeEachRowsMedianMinimumAndMaximum)
{
    // Run r (0..4) makes every sleep last request + extra[r] ms.
    const std::uint32_t extra[] = {3, 1, 4, 1, 5};
    int sleepsSoFar = 0;
    // A run makes 1220 sleeps, so the integer division gives the run's index: sleeps 0 to 1219
    // give 0, sleep 1220 gives 1, and the last, 6099, gives 4.
    Clock().sleepCost = [&](std::uint32_t request) {
        const int perRun = 1000 + 200 + 20;
        return request + extra[sleepsSoFar++ / perRun];
    };
    const std::vector<RunResult> runs = MeasureRuns(5, false, FakeTiming(), {});
    ASSERT_EQ(runs.size(), 5u);
    ASSERT_EQ(runs[2].rows.size(), 3u);
    EXPECT_EQ(runs[2].rows[0].elapsedTicks, 5000); // 1000 sleeps of 5 ms
    EXPECT_DOUBLE_EQ(runs[2].rows[0].average, 5.0);
    EXPECT_EQ(runs[2].lines[1], "  >1ms平均精度: 5");

    const std::vector<RowSummary> summary = Summarize(runs);
    ASSERT_EQ(summary.size(), 3u);
    const std::uint32_t requests[] = {1, 5, 50};
    // The extra depends on the run alone, so every row shifts alike. For the 5 ms request the runs
    // average 8, 6, 9, 6 and 10, which sort to 6, 6, 8, 9, 10 with median 8.
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(summary[row].request, requests[row]);
        EXPECT_DOUBLE_EQ(summary[row].median, requests[row] + 3.0); // of 1, 1, 3, 4, 5
        EXPECT_DOUBLE_EQ(summary[row].minimum, requests[row] + 1.0);
        EXPECT_DOUBLE_EQ(summary[row].maximum, requests[row] + 5.0);
    }
}

TEST_F(ConsoleRuns, AnEvenNumberOfRunsTakesTheMeanOfTheMiddleTwo)
{
    int run = 0;
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t request) {
        // Here the count starts at one: sleep 1220 still belongs to run 0, and sleep 1221 moves on
        // to run 1.
        if (++sleeps > 1220 * (run + 1)) {
            ++run;
        }
        return request + static_cast<std::uint32_t>(run == 3 ? 10 : run); // 0, 1, 2, 10
    };
    const std::vector<RowSummary> summary = Summarize(MeasureRuns(4, false, FakeTiming(), {}));
    // The 1 ms row averages 1, 2, 3 and 11 over the runs; the middle two give (2 + 3) / 2.
    EXPECT_DOUBLE_EQ(summary[0].median, 2.5);
    EXPECT_DOUBLE_EQ(summary[0].minimum, 1.0);
    EXPECT_DOUBLE_EQ(summary[0].maximum, 11.0);
}

TEST_F(ConsoleRuns, EachRaisedRunHoldsOneRequestAndReportsItsStatus)
{
    int raised = 0;
    RunObserver observer;
    observer.raised = [&] { ++raised; };
    MeasureRuns(3, true, FakeTiming(), observer);
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 3);
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);
    ASSERT_TRUE(LastTimeBeginPeriodStatus().has_value());
    EXPECT_EQ(*LastTimeBeginPeriodStatus(), TimerNoError);

    // Withdrawn once only, whether the interrupt or the run comes first.
    WithdrawTimerRequestInProgress();
    // Each run has already ended its own request, so there is none in progress and the count stays
    // at 3.
    EXPECT_EQ(CountLogged("timeEndPeriod(1)"), 3);
}

TEST(ConsoleReport, JsonNumbersAndStringsAreValidJson)
{
    EXPECT_EQ(JsonNumber(1.0625), "1.0625");
    EXPECT_EQ(JsonNumber(50.0), "50");
    EXPECT_EQ(JsonNumber(0.5), "0.5"); // never ".5", whatever the locale says
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\u000ad\\u0001\"");
    EXPECT_EQ(JsonString("测试"), "\"测试\"");
}

} // namespace
