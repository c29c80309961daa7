// Every sleep as CSV, one line per sleep, with the mechanism's name where
// the result was measured by mechanism.
#include "measured_result.h"
#include "recorded_runs.h"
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
    std::string csv = SamplesCsvFirstLine(false);
    DetailClocks clocks{FakeFine, nullptr};
    clocks.currentCpu = fake_mechanisms::CurrentCpu;
    clocks.samples = [&](const SampleBlock& block) { AppendSamplesCsv(csv, block); };
    MeasureRuns(2, false, FakeTiming(), {}, &clocks);
    std::vector<std::string> lines = Lines(csv);
    ASSERT_EQ(lines.size(), 1u + 2u * 1220u);
    // Each sleep's end counts from the measurement's start, over the runs.
    EXPECT_EQ(lines[0], "run,request_ms,index,duration_ns,ended_ns,cpu");
    EXPECT_EQ(lines[1], "1,1,1,1000000,1000000,2");
    EXPECT_EQ(lines[1000], "1,1,1000,1000000,1000000000,2");
    EXPECT_EQ(lines[1001], "1,5,1,5000000,1005000000,2");
    EXPECT_EQ(lines.back(), "2,50,20,50000000,6000000000,2");

    ResetFakeTiming();
    fake_mechanisms::extraNs = 7;
    csv = SamplesCsvFirstLine(true);
    DetailClocks plain{FakeFine, nullptr};
    plain.samples = [&](const SampleBlock& block) { AppendSamplesCsv(csv, block); };
    MeasureMechanisms({&Classic, &Absent, &Logged}, 1, false, FakeTiming(), {}, plain, {}, {});
    lines = Lines(csv);
    ASSERT_EQ(lines.size(), 1u + 2u * 1220u) << "the absent mechanism has no sleeps";
    EXPECT_EQ(lines[0], "mechanism,run,request_ms,index,duration_ns,ended_ns,cpu");
    EXPECT_EQ(lines[1], "sleep,1,1,1,1000000,1000000,") << "no CPU reading: the column is empty";
    // The ways take turns of 100 sleeps; each way's index counts its own.
    EXPECT_EQ(lines[101], "logged,1,1,1,1000007,101000007,");
    EXPECT_EQ(lines[201], "sleep,1,1,101,1000000,201000700,");
    EXPECT_EQ(lines[301], "logged,1,1,101,1000007,301000707,");
}

// A row too long to keep is tallied, and its every sleep still streamed,
// in order, a block at a time.
TEST(SamplesCsv, ALongRowStreamsEverySleep)
{
    ResetFakeTiming();
    fake_mechanisms::Reset();
    const SleepRequest requests[] = {{2000000, static_cast<std::int32_t>(KeptSleepsPerRow) + 5}};
    std::uint64_t next = 1;
    std::size_t blocks = 0;
    DetailClocks clocks{FakeFine, nullptr};
    clocks.samples = [&](const SampleBlock& block) {
        ++blocks;
        for (const SleepSample& sample : block.samples) {
            ASSERT_EQ(sample.index, next++);
        }
    };
    const std::vector<MechanismRuns> measured =
        MeasureMechanisms({&Logged}, 1, false, FakeTiming(), {}, clocks, {}, {}, requests);
    EXPECT_EQ(next, static_cast<std::uint64_t>(requests[0].sleeps) + 1);
    EXPECT_GT(blocks, 1u);
    const RowDetail& detail = *measured.at(0).runs.at(0).rows.at(0).detail;
    EXPECT_FALSE(detail.kept);
    EXPECT_TRUE(detail.sleepNs.empty()) << "not kept, so memory stays flat";
    EXPECT_EQ(detail.tally.count, static_cast<std::uint64_t>(requests[0].sleeps));
}

} // namespace
