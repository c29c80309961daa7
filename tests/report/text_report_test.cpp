// The text view of results measured on the fake timing layer: the tables
// and histograms within 80 columns, the comparison table's marks, and the
// verdict sentence beside them (how it follows the timer is wording's).
#include "measured_result.h"
#include "text_report.h"
#include "verdict_wording.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using TextReportTest = MeasuredResultTest;

TEST_F(TextReportTest, TheVerdictAndTheTablesReadAsOnATerminal)
{
    // Each 1 ms sleep lasts 1.95 ms, except every hundredth, 2.09 ms.
    int sleep = 0;
    Clock().fineSleepCost = [&](std::uint32_t request) {
        if (request != 1) {
            return std::int64_t{request} * 1000000;
        }
        return ++sleep % 100 == 0 ? std::int64_t{2090000} : std::int64_t{1950000};
    };
    Clock().sleepCost = [&](std::uint32_t request) { return request == 1 ? 2u : request; };
    context.timerBefore = TimerState{};
    context.timerBefore.current100ns = 156250;
    context.raise = true;
    context.timerRaised = TimerState{};
    context.timerRaised->current100ns = 10000;
    context.tickStepMs = 15.625;
    const Result result = MeasuredRuns(context);

    EXPECT_EQ(VerdictSentence(result),
        "Sleep(1) lasts 1.950 ms at the median and 1.950 ms at p99; the timer runs at 1.000 ms (raised, granted).");
    const std::string tables = DetailTables(result.mechanisms[0], context, true);
    // Fits an 80-column terminal, in ASCII but for the missing percentile's dash.
    std::size_t start = 0;
    while (start < tables.size()) {
        const std::size_t end = tables.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = tables.substr(start, end - start);
        const std::string dash = "–"; // three bytes, one column
        std::size_t columns = 0;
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
    // The tick and fine averages, each with the tick counter's bound.
    EXPECT_NE(tables.find("   1 ms         2.000         1.951     +/-0.016"), std::string::npos) << tables;
    // Buckets of the raised timer's interval.
    EXPECT_NE(tables.find("1 ms: 1000 sleeps in buckets of 1.000 ms"), std::string::npos) << tables;
    EXPECT_NE(tables.find("1.000  ########################################    990  99.0%"), std::string::npos)
        << tables;
    EXPECT_NE(tables.find("2.000  #                                            10   1.0%"), std::string::npos)
        << tables;
    EXPECT_EQ(DetailTables(result.mechanisms[0], context, false).find("buckets of"), std::string::npos);
}

// Figures of a thousand ms and more, and counts of millions, keep a space
// before them: every line of the table splits into as many cells as it has
// titles (such a table may pass 80 columns; the figures stay apart).
TEST_F(TextReportTest, WideFiguresKeepTheirColumnsApart)
{
    fake_mechanisms::extraNs = 118000;
    const SleepRequest rows[] = {{1200000000, 2}, {1000, 1100000}, {60000000000, 1}};
    const Result result = MakeResult(context,
        MeasureMechanisms({&Logged}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, rows), true);
    const std::string tables = DetailTables(result.mechanisms[0], context, false);
    std::istringstream lines(tables);
    std::size_t titles = 0;
    std::size_t checked = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(words), {}};
        if (cells.size() > 1 && cells[0] == "request" && cells[1] == "count") {
            titles = cells.size();
            continue;
        }
        if (titles > 0 && line.find(" ms ") != std::string::npos && checked < 3) {
            // "1200 ms" is two words: the request and its unit.
            EXPECT_EQ(cells.size(), titles + 1) << line << "\n" << tables;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3u) << tables;
    EXPECT_NE(tables.find(" 1100000 "), std::string::npos) << tables;
    // The longest sleeps' table likewise: request and unit, ms, ended, CPU.
    const std::string longest = tables.substr(tables.find("The longest sleeps"));
    EXPECT_NE(longest.find("\n60000 ms 60000.118 "), std::string::npos) << longest;
    EXPECT_NE(longest.find(" 1200 ms  1200.118 "), std::string::npos) << longest;
}

// The ways' table likewise: a figure of a thousand ms and more, and a way's
// name longer than the column (a loaded twin under Wine,
// "high-resolution-loaded"), keep each column apart from the next and every
// figure under its title.
TEST_F(TextReportTest, TheWaysTableKeepsWideFiguresAndLongNamesInTheirColumns)
{
    const SleepMechanism longNamed{"high-resolution-loaded", "a long-named timer", "the long-named timer",
        fake_mechanisms::Present, fake_mechanisms::LogOpen, fake_mechanisms::LogClose, fake_mechanisms::LogSleep, 1};
    fake_mechanisms::extraNs = 118000;
    const SleepRequest rows[] = {{60000000000, 2}, {1200000000, 2}, {1000000, 100}};
    const Result result = MakeResult(context,
        MeasureMechanisms(
            {&Logged, &longNamed}, 1, false, FakeTiming(), {}, DetailClocks{FakeFine, nullptr}, {}, {}, rows),
        true);
    std::string table = ComparisonTable(result);
    // A missing figure's dash is one column of three bytes.
    for (std::size_t at = table.find("\u2013"); at != std::string::npos; at = table.find("\u2013", at)) {
        table.replace(at, 3, "-");
    }
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    std::string titles;
    std::getline(lines, titles);
    // Where each title ends (where "mechanism" begins, for the names).
    const std::vector<std::string> names{"p50", "p99", "max", "mean", "early"};
    std::vector<std::size_t> ends;
    for (const std::string& name : names) {
        ends.push_back(titles.find(" " + name) + 1 + name.size());
    }
    const std::size_t namesBegin = titles.find("mechanism");
    std::size_t checked = 0;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(words), {}};
        // "60000 ms" is two words; a way's second line has no request.
        const std::size_t first = line.compare(0, namesBegin, std::string(namesBegin, ' ')) == 0 ? 0 : 2;
        ASSERT_EQ(cells.size(), first + 1 + names.size()) << line << "\n" << table;
        EXPECT_EQ(line.find(cells[first]), namesBegin) << line << "\n" << table;
        std::size_t at = namesBegin + cells[first].size();
        for (std::size_t column = 0; column < names.size(); ++column) {
            at = line.find(cells[first + 1 + column], at);
            EXPECT_EQ(at + cells[first + 1 + column].size(), ends[column]) << names[column] << " of " << line << "\n"
                                                                           << table;
            at += cells[first + 1 + column].size();
        }
        ++checked;
    }
    EXPECT_EQ(checked, 6u) << table;
    EXPECT_NE(table.find(" 60000.118 "), std::string::npos) << table;
}

TEST_F(TextReportTest, WithoutAFineClockTheReportSaysSo)
{
    std::vector<MechanismRuns> measured(1);
    measured[0].runs = MeasureRuns(1, false, FakeTiming(), {});
    context.fine = FineClock{nullptr, 0, "QueryPerformanceCounter"};
    const Result result = MakeResult(context, std::move(measured), false);
    EXPECT_EQ(DetailTables(result.mechanisms[0], context, true),
        "Each sleep could not be timed: the system refused a fine clock (QueryPerformanceCounter).\n");
    EXPECT_NE(VerdictSentence(result).find("on average (tick counter)"), std::string::npos);
    EXPECT_TRUE(result.verdicts.empty());
}

TEST_F(TextReportTest, TheClosestMedianIsMarkedAndNamedInTheVerdict)
{
    fake_mechanisms::extraNs = 20000; // 1.02 ms for 1 ms, against the classic 1.95 ms
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 950000; };
    // The classic one last: the verdict sets the closest beside it, not
    // beside the first.
    const Result result = MeasuredMechanisms(ReportContext{}, {&Logged, &Timerfd, &Classic, &Absent});
    const std::string table = ComparisonTable(result);
    EXPECT_NE(table.find("   1 ms  logged              1.020    1.020    1.020    1.020      0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("         sleep               1.950    1.950    1.950    1.950      0\n"), std::string::npos)
        << table;
    EXPECT_EQ(table.find("  *"), std::string::npos) << "logged and timerfd are the same: " << table;
    EXPECT_NE(table.find("absent: not available on this system (too old)\n"), std::string::npos) << table;
    EXPECT_EQ(VerdictSentence(result),
        "For 1 ms waits no way of sleeping is closer than the others beyond the noise: the logging timer gives "
        "1.020 ms median, Sleep 1.950 ms median.");
}

// Closest only beyond the runs' own noise, the tail weighed too, and the
// reason given where the platform documents one.
TEST_F(TextReportTest, AWinnerIsNamedOnlyBeyondTheNoise)
{
    for (const NoiseCase& test : NoiseCases()) {
        const Result result = MeasuredNoiseCase(test, ReportContext{});
        EXPECT_EQ(VerdictSentence(result), test.sentence) << test.name;
        // The star marks a closest mechanism only.
        const std::string table = ComparisonTable(result);
        const std::string firstRow = table.substr(0, table.find("   5 ms"));
        EXPECT_EQ(firstRow.find("  *") != std::string::npos, test.kind == RowVerdict::Kind::Closest)
            << test.name << "\n"
            << table;
    }

    // A timerfd beats a slack-bound sleep: the reason is the slack.
    SetUp();
    fake_mechanisms::extraNs = 5000;
    Clock().fineSleepCost = [](std::uint32_t request) { return std::int64_t{request} * 1000000 + 55000; };
    const std::string verdict = VerdictSentence(MeasuredMechanisms(context, {&Classic, &Timerfd}));
    EXPECT_NE(verdict.find("a timerfd is closest here"), std::string::npos) << verdict;
    EXPECT_NE(
        verdict.find("; a timerfd is not subject to the thread's timer slack (50000 ns here)."), std::string::npos)
        << verdict;
}

// One mechanism reads like one: its tables without a heading, no
// comparison table, the single verdict.
TEST_F(TextReportTest, OneMechanismReadsLikeOne)
{
    fake_mechanisms::extraNs = 30000;
    const Result result = MeasuredMechanisms(context, {&Logged});
    const std::string text = TextAfterRuns(result, {true, false});
    EXPECT_EQ(text.find("=="), std::string::npos) << text;
    EXPECT_EQ(text.find("Each way of sleeping"), std::string::npos) << text;
    EXPECT_NE(text.find("Each sleep in ms by fake clock"), std::string::npos) << text;
    EXPECT_EQ(VerdictSentence(result),
        "A 1 ms wait on the logging timer lasts 1.030 ms at the median and 1.030 ms at p99; the timer slack is 50000 "
        "ns "
        "(not raised).");

    // A timerfd takes no slack: said beside the slack it was measured at.
    ResetFakeTiming();
    EXPECT_EQ(VerdictSentence(MeasuredMechanisms(context, {&Timerfd})),
        "A 1 ms wait on a timerfd lasts 1.030 ms at the median and 1.030 ms at p99; the timer slack is 50000 ns (not "
        "raised), which a timerfd is not subject to.");
}

} // namespace

namespace {

// The live line of --watch: from kept sleeps the report's own figures (one
// figure, one rounding), each with its unit, and as wide as the terminal:
// whole figures left out, the longest sleep first, then the way's name, the
// p50, the p99, the count; never a figure cut.
TEST(LiveRowLine, TheReportsWholeFiguresWithinTheTerminalsWidth)
{
    RowDetail detail;
    for (int n = 0; n < 100; ++n) {
        const std::int64_t ns = n == 99 ? 3100000 : n == 98 ? 2959616 : 1000000 + n;
        detail.sleepNs.push_back(ns);
        Tally(detail.tally, ns, 1000000);
    }
    detail.longest.push_back({.ns = 3100000, .run = 1, .index = 100, .endedNs = 1500000000});
    const RowProgress progress{1, 1000000, detail, true};
    const std::string full = "1 ms timerfd: 100 sleeps, p50 1.000 ms, p99 2.960 ms, longest 3.100 ms at 1.5 s";
    const std::string named = "1 ms timerfd: 100 sleeps, p50 1.000 ms, p99 2.960 ms";
    const std::string both = "1 ms: 100 sleeps, p50 1.000 ms, p99 2.960 ms";
    const std::string tail = "1 ms: 100 sleeps, p99 2.960 ms";
    const struct {
        std::size_t columns;
        std::string line;
    } widths[] = {{200, full}, {full.size(), full}, {full.size() - 1, named}, {named.size(), named},
        {named.size() - 1, both}, {both.size(), both}, {both.size() - 1, tail}, {tail.size(), tail},
        {tail.size() - 1, "1 ms: 100 sleeps"}, {16, "1 ms: 100 sleeps"}, {15, "1 ms"}, {4, "1 ms"}, {3, ""}};
    for (const auto& width : widths) {
        EXPECT_EQ(LiveRowLine("timerfd", progress, width.columns), width.line) << width.columns << " columns";
    }
    // A later run is named as the report names it.
    const RowProgress second{2, 1000000, detail, false};
    EXPECT_EQ(LiveRowLine("", second, 38), "1 ms (run 2): 100 sleeps, p99 2.960 ms");
    EXPECT_EQ(LiveRowLine("", second, 37), "1 ms (run 2): 100 sleeps");

    // Too few sleeps for a p99: none shown, as the report shows none.
    RowDetail few;
    for (int n = 0; n < 99; ++n) {
        few.sleepNs.push_back(1000000 + n);
        Tally(few.tally, 1000000 + n, 1000000);
    }
    EXPECT_EQ(LiveRowLine("", RowProgress{1, 1000000, few, false}, 80), "1 ms: 99 sleeps, p50 1.000 ms");
}

} // namespace
