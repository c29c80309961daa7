// The text of a measurement on every CPU at once, from results measured on
// the fake timing layer: the table a line per CPU within 80 columns and the
// longest sleeps with both CPUs (the verdict's sentence is wording's).
#include "cpu_report.h"
#include "measured_result.h"
#include "text_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using CpuReportTest = MeasuredResultTest;

std::int64_t Jitter(int n)
{
    return 10000 + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

// CPU 2's every 20th sleep 2 ms late.
std::int64_t TailOnTwo(std::int32_t cpu, int n)
{
    return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0);
}

TEST_F(CpuReportTest, EachRowIsALinePerCpuWithinEightyColumns)
{
    context.facts.offlineCpus = {4, 5, 6, 9};
    const Result result = MeasuredOnCpus(context, {0, 2, 13}, TailOnTwo, {{16666667, 60}, {1000000, 1000}});
    const std::string text = CpuTables(result);
    EXPECT_EQ(text.rfind("CPUs 4-6,9 offline, left out.\n", 0), 0u) << text;
    ResetFakeTiming();
    fake_mechanisms::Reset();
    context.facts.offlineCpus = {7};
    const std::string oneOffline = CpuTables(MeasuredOnCpus(context, {0, 2}, TailOnTwo, {{1000000, 100}}));
    EXPECT_EQ(oneOffline.rfind("CPU 7 offline, left out.\n", 0), 0u) << oneOffline;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) {
        // A UTF-8 lead byte starts a character ("–" for a missing figure).
        const auto columns = std::count_if(
            line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
    }
    const auto at = std::find_if(lines.begin(), lines.end(),
        [](const std::string& line) { return line.find("request  CPU") != std::string::npos; });
    ASSERT_NE(at, lines.end()) << text;
    // Per request, each CPU in order.
    const char* expected[] = {"16.666667 ms    0     60", "16.666667 ms    2     60", "16.666667 ms   13     60",
        "        1 ms    0   1000", "        1 ms    2   1000", "        1 ms   13   1000"};
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        ASSERT_LT(at + 1 + static_cast<std::ptrdiff_t>(row), lines.end());
        EXPECT_EQ(at[1 + static_cast<std::ptrdiff_t>(row)].rfind(expected[row], 0), 0u)
            << at[1 + static_cast<std::ptrdiff_t>(row)];
    }
    // The longest 1 ms sleeps are CPU 2's, which they woke on.
    const std::size_t longest = text.find("thread's CPU  woke on");
    ASSERT_NE(longest, std::string::npos) << text;
    EXPECT_NE(text.find("        1 ms   3.0", longest), std::string::npos) << text;
    EXPECT_NE(text.find("             2        2\n", longest), std::string::npos) << text;
    EXPECT_NE(text.find("1 ms on CPU 13: late by"), std::string::npos) << text;
}

} // namespace
