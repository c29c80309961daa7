// Lists of one's own rows: what is read, exactly, and what is refused with
// its reason; a request's text reads back as the same request.
#include "figure_text.h"
#include "request_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Row requests are stored in nanoseconds, so 2.67 ms with 1000 samples must come back as {2670000,
// 1000}, and the order of the text is kept even where it isn't sorted.
TEST(SleepRequests, AreReadExactlyInTheOrderGiven)
{
    struct Case {
        const char* text;
        std::vector<SleepRequest> rows;
    };
    const Case cases[] = {
        {"1:1000", {{1000000, 1000}}},
        {"0.5:2000,2.67:1000,16.67:120", {{500000, 2000}, {2670000, 1000}, {16670000, 120}}},
        {"16.666667:60", {{16666667, 60}}}, // to the nanosecond
        {"0.000001:1", {{1, 1}}}, {"60000:1", {{60000000000, 1}}}, // a minute, the longest
        {"5:1,1:1", {{5000000, 1}, {1000000, 1}}}, // not sorted
        {"01.50:10", {{1500000, 10}}}, {"1:1000000000", {{1000000, 1000000000}}},
        {"2.67,16.67", {{2670000, 0}, {16670000, 0}}}, // counts left to --duration
    };
    for (const Case& c : cases) {
        std::vector<SleepRequest> rows;
        std::string problem;
        ASSERT_TRUE(ParseSleepRequests(c.text, rows, problem)) << c.text << ": " << problem;
        EXPECT_EQ(rows, c.rows) << c.text;
        // The canonical form reads back as the same rows.
        std::vector<SleepRequest> again;
        // Reading the text back, and not comparing it with the input, lets spellings such as
        // "01.50:10" pass, and proves that rows with a count of 0 survive the trip too.
        ASSERT_TRUE(ParseSleepRequests(SleepRequestsText(rows), again, problem)) << SleepRequestsText(rows);
        EXPECT_EQ(again, rows) << c.text;
    }
    EXPECT_EQ(SleepRequestsText({{500000, 2000}, {16670000, 120}}), "0.5:2000,16.67:120");
}

TEST(SleepRequests, WhatIsNotAListIsRefusedWithItsReason)
{
    // The 65 requests all differ, from 1 to 65 ms, so the limit of 64 rows is the one rule this
    // list breaks and not the ban on duplicates.
    std::string many;
    for (int row = 1; row <= 65; ++row) {
        // Appended piece by piece: GCC 12 warns falsely on "," + std::string&&.
        many += row > 1 ? "," : "";
        many += std::to_string(row);
        many += ":1";
    }
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "'' is not a row"},
        {"1:10,", "'' is not a row"},
        {",1:10", "'' is not a row"},
        {"1:", "'1:' is not a row"},
        {":10", "':10' is not a row"},
        {"0:10", "'0:10' is not a row"}, // nothing to sleep
        {"0.0000001:10", "is not a row"}, // finer than a nanosecond
        {"60000.000001:1", "is not a row"}, // beyond a minute
        {"1:0", "'1:0' is not a row"},
        {"1:1000000001", "is not a row"},
        {"1:99999999999999999999", "is not a row"}, // would overflow
        {"1.:10", "is not a row"},
        {"-1:10", "is not a row"},
        {"1e3:10", "is not a row"},
        {"1ms:10", "is not a row"},
        {" 1:10", "is not a row"},
        {"1:10:5", "is not a row"},
        {"2.67:10,2.670:20", "the request 2.67 ms is listed twice"},
        {many, "at most 64 rows"},
    };
    for (const Case& c : cases) {
        // Starting with a row in place catches a parser that clears or fills the output too early:
        // "1:10," has a good first row before its bad second one.
        std::vector<SleepRequest> rows{{7, 7}};
        std::string problem;
        EXPECT_FALSE(ParseSleepRequests(c.text, rows, problem)) << c.text;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
        EXPECT_EQ(rows, (std::vector<SleepRequest>{{7, 7}})) << c.text << ": nothing kept of a refused list";
    }
}

TEST(SleepRequests, ADurationIsWholeSecondsMinutesOrHoursUpToAWeek)
{
    // A week is 7 * 24 * 3600 = 604800 seconds, which 168h and 10080m both reach exactly.
    const std::pair<const char*, std::int64_t> read[] = {{"90s", 90000000000}, {"10m", 600000000000},
        {"24h", 86400000000000}, {"1s", 1000000000}, {"168h", 604800000000000}, {"10080m", 604800000000000}};
    for (const auto& [text, ns] : read) {
        std::int64_t parsed = 0;
        EXPECT_TRUE(ParseDurationText(text, parsed)) << text;
        EXPECT_EQ(parsed, ns) << text;
    }
    // 169h and 604801s lie just beyond the week, while 9999999h would be about 3.6e19 ns, more
    // than 64 signed bits hold.
    for (const char* text : {"", "s", "0s", "90", "1.5h", "169h", "604801s", "-1s", "1d", "10 m", "9999999h"}) {
        std::int64_t parsed = 7;
        EXPECT_FALSE(ParseDurationText(text, parsed)) << text;
        EXPECT_EQ(parsed, 7) << text;
    }
}

TEST(SleepRequests, ARequestAsTextIsExactAndShortest)
{
    // Zeros are dropped only behind the decimal point: 500000 ns is "0.5", but 60000000000 ns
    // keeps all of "60000". One nanosecond needs all six decimals.
    const std::pair<std::int64_t, const char*> cases[] = {{1000000, "1"}, {500000, "0.5"}, {2670000, "2.67"},
        {16666667, "16.666667"}, {1, "0.000001"}, {60000000000, "60000"}, {1000100, "1.0001"}};
    for (const auto& [ns, text] : cases) {
        EXPECT_EQ(RequestMsText(ns), text);
        std::int64_t back = 0;
        ASSERT_TRUE(ParseRequestMs(text, back)) << text;
        EXPECT_EQ(back, ns) << text;
    }
}

} // namespace
