// Every sleep as CSV, one line per sleep, with the mechanism's name where
// the result was measured by mechanism.
#include "measured_result.h"
#include "samples_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& csv)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < csv.size();) {
        const std::size_t end = csv.find('\n', start);
        lines.push_back(csv.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(SamplesCsv, OneLinePerSleep)
{
    ResetFakeTiming();
    fake_mechanisms::Reset();
    std::vector<std::string> lines = Lines(SamplesCsv(MeasuredRuns(DetailedContext(), 2)));
    ASSERT_EQ(lines.size(), 1u + 2u * 1220u);
    // Each sleep's end counts from the measurement's start, over the runs.
    EXPECT_EQ(lines[0], "run,request_ms,index,duration_ns,ended_ns,cpu");
    EXPECT_EQ(lines[1], "1,1,1,1000000,1000000,2");
    EXPECT_EQ(lines[1000], "1,1,1000,1000000,1000000000,2");
    EXPECT_EQ(lines[1001], "1,5,1,5000000,1005000000,2");
    EXPECT_EQ(lines.back(), "2,50,20,50000000,6000000000,2");

    ResetFakeTiming();
    fake_mechanisms::extraNs = 7;
    lines = Lines(SamplesCsv(MeasuredMechanisms(DetailedContext(), {&Classic, &Absent, &Logged})));
    ASSERT_EQ(lines.size(), 1u + 2u * 1220u) << "the absent mechanism has no sleeps";
    EXPECT_EQ(lines[0], "mechanism,run,request_ms,index,duration_ns,ended_ns,cpu");
    EXPECT_EQ(lines[1], "sleep,1,1,1,1000000,1000000,") << "no CPU reading: the column is empty";
    EXPECT_EQ(lines[1221], "logged,1,1,1,1000007,3001000007,");
}

} // namespace
