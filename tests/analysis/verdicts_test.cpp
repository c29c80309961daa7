// The verdicts of each row over the ways of sleeping (closest only beyond
// the runs' own noise, the tail weighed too) and across the CPUs measured at
// once (only those worse beyond the noise named).
#include "measured_result.h"
#include "result.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using VerdictsTest = MeasuredResultTest;

// Closest only beyond the runs' own noise, the tail weighed too.
TEST_F(VerdictsTest, EachRowsVerdictWeighsTheNoiseAndTheTail)
{
    for (const NoiseCase& test : NoiseCases()) {
        const Result result = MeasuredNoiseCase(test, context);
        ASSERT_EQ(result.verdicts.size(), 3u) << test.name;
        const RowVerdict& verdict = result.verdicts[0];
        EXPECT_EQ(verdict.kind, test.kind) << test.name;
        EXPECT_EQ(verdict.requestNs, 1000000);
        ASSERT_NE(verdict.best, nullptr);
        EXPECT_EQ(verdict.best->mechanism, test.best) << test.name;
        EXPECT_EQ(verdict.lowerTail ? verdict.lowerTail->mechanism : nullptr, test.lowerTail) << test.name;
        // The 50 ms row's 20 sleeps make 4 blocks of 5 a way: too few to tell.
        EXPECT_EQ(result.verdicts[2].kind, RowVerdict::Kind::CannotTell) << test.name;
        EXPECT_EQ(result.verdicts[2].unsure.nowBlocks, 4u);
    }

    // A mechanism this system lacks takes no part.
    SetUp();
    const Result alone = MeasuredMechanisms(context, {&Absent, &Logged});
    ASSERT_FALSE(alone.verdicts.empty());
    EXPECT_EQ(alone.verdicts[0].kind, RowVerdict::Kind::Alone);
    EXPECT_EQ(alone.verdicts[0].best->mechanism, &Logged);
    EXPECT_EQ(FirstMeasured(alone), &alone.mechanisms[1]);
}

// Every CPU at once: each CPU's row against the others', a CPU named where
// it is worse beyond the noise, and none where they differ only by it.
struct CpuCase {
    const char* name;
    std::vector<std::uint32_t> cpus;
    std::function<std::int64_t(std::int32_t cpu, int n)> lateOn;
    std::vector<std::uint32_t> worse;
};

// Sleeps late by 10 to 50 µs, spread as a hashed index spreads them.
std::int64_t Jitter(int n)
{
    return 10000 + static_cast<std::int64_t>((static_cast<std::uint32_t>(n) * 2654435761u) % 40000u);
}

TEST_F(VerdictsTest, TheCpusAreComparedAndOnlyThoseWorseBeyondTheNoiseNamed)
{
    const std::vector<CpuCase> cases = {
        {"alike", {0, 1, 2, 3}, [](std::int32_t, int n) { return Jitter(n); }, {}},
        {"alike but for a few microseconds", {0, 1, 2, 3},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 1 ? 3000 : 0); }, {}},
        {"one with a long tail", {0, 1, 2, 3},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0); }, {2}},
        {"two later throughout", {0, 1, 4, 5, 6, 7},
            [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 4 || cpu == 7 ? 300000 : 0); }, {4, 7}},
    };
    for (const CpuCase& test : cases) {
        ResetFakeTiming();
        fake_mechanisms::Reset();
        const Result result = MeasuredOnCpus(context, test.cpus, test.lateOn, {{1000000, 1000}});
        ASSERT_EQ(result.mechanisms.size(), test.cpus.size()) << test.name;
        for (std::size_t index = 0; index < test.cpus.size(); ++index) {
            EXPECT_EQ(result.mechanisms[index].cpu, test.cpus[index]) << test.name;
            // Each thread's sleeps woke on its own CPU.
            for (const LongSleep& sleep : result.mechanisms[index].pooled.front().longest) {
                EXPECT_EQ(sleep.cpu, static_cast<std::int32_t>(test.cpus[index])) << test.name;
            }
        }
        ASSERT_EQ(result.cpuVerdicts.size(), 1u) << test.name;
        std::vector<std::uint32_t> named;
        for (const CpuStanding& standing : result.cpuVerdicts.front().cpus) {
            if (standing.worse) {
                named.push_back(*standing.cpu->cpu);
            }
        }
        EXPECT_EQ(named, test.worse) << test.name;
        // The ways' verdict stays that of one thread's ways: one here.
        ASSERT_EQ(result.verdicts.size(), 1u) << test.name;
        EXPECT_EQ(result.verdicts.front().kind, RowVerdict::Kind::Alone) << test.name;
    }
}

// Two ways on every CPU: each way compared across the CPUs apart, so that a
// CPU worse by one way only is named in that way's verdict alone.
TEST_F(VerdictsTest, EachWayIsComparedAcrossTheCpusApart)
{
    int classic = 0;
    Clock().fineSleepCost = [&classic](
                                std::uint32_t request) { return std::int64_t{request} * 1000000 + Jitter(++classic); };
    const auto tailOnTwo = [](std::int32_t cpu, int n) { return Jitter(n) + (cpu == 2 && n % 20 == 0 ? 2000000 : 0); };
    const Result result = MeasuredOnCpus(context, {0, 1, 2, 3}, tailOnTwo, {{1000000, 1000}}, {&Classic, &Logged});
    ASSERT_EQ(result.mechanisms.size(), 8u);
    ASSERT_EQ(result.cpuVerdicts.size(), 2u);
    EXPECT_EQ(result.cpuVerdicts[0].mechanism, &Classic);
    EXPECT_EQ(result.cpuVerdicts[1].mechanism, &Logged);
    for (const CpuVerdict& verdict : result.cpuVerdicts) {
        ASSERT_EQ(verdict.cpus.size(), 4u);
        std::vector<std::uint32_t> named;
        for (const CpuStanding& standing : verdict.cpus) {
            EXPECT_EQ(standing.cpu->mechanism, verdict.mechanism);
            if (standing.worse) {
                named.push_back(*standing.cpu->cpu);
            }
        }
        EXPECT_EQ(named, verdict.mechanism == &Logged ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    }
}

TEST_F(VerdictsTest, ACpuAloneOrWithTooFewSleepsIsNotCalled)
{
    Result result = MeasuredOnCpus(context, {0, 1, 2}, [](std::int32_t, int n) { return Jitter(n); }, {{50000000, 20}});
    ASSERT_EQ(result.cpuVerdicts.size(), 1u);
    for (const CpuStanding& standing : result.cpuVerdicts.front().cpus) {
        EXPECT_EQ(standing.p50, Change::CannotTell);
        EXPECT_FALSE(standing.worse);
    }
    ResetFakeTiming();
    fake_mechanisms::Reset();
    result = MeasuredOnCpus(context, {5}, [](std::int32_t, int n) { return Jitter(n); }, {{1000000, 100}});
    EXPECT_TRUE(result.cpuVerdicts.empty());
}

} // namespace
