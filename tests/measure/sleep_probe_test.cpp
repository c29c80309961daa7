// The sleep probe against the fake timing layer: its loop count and its
// tick arithmetic.
#include "fake_timing.h"
#include "sleep_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class SleepProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFakeTiming(); }
};

TEST_F(SleepProbeTest, SleepsExactlyCountTimesBetweenTwoReadings)
{
    for (const std::int32_t count : {1, 2, 1000}) {
        ResetFakeTiming();
        MeasureSleep(7, count, FakeTiming());
        const std::vector<std::string> expected{"GetTickCount", "Sleep(7)*" + std::to_string(count), "GetTickCount"};
        EXPECT_EQ(CallLog(), expected) << "count " << count;
    }
}

// A fake without the log, fast enough for two thousand million sleeps.
std::uint32_t countingNow = 0;
std::int64_t countedSleeps = 0;
void TIMING_CALL CountingSleep(std::uint32_t)
{
    ++countedSleeps;
}
std::uint32_t TIMING_CALL CountingTick()
{
    return countingNow += 7;
}
std::uint32_t TIMING_CALL NoPeriod(std::uint32_t)
{
    return TimerNoError;
}
constexpr TimingCalls Counting{
    .Sleep = CountingSleep,
    .GetTickCount = CountingTick,
    .timeBeginPeriod = NoPeriod,
    .timeEndPeriod = NoPeriod,
};

TEST_F(SleepProbeTest, TheLargestCountEnds)
{
    const std::int32_t count = INT32_MAX;
    const double average = MeasureSleep(1, count, Counting);
    EXPECT_EQ(countedSleeps, count);
    EXPECT_DOUBLE_EQ(average, 7.0 / count);
}

TEST_F(SleepProbeTest, ElapsedTicksIsModularAndSigned)
{
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::int32_t elapsed;
    };
    const Case cases[] = {
        {1000, 2000, 1000},
        {0xFFFFFFFFu - 255u, 240u, 496}, // across the wrap to 0
        {0x80000000u - 16u, 0x80000000u + 16u, 32}, // across the sign boundary
        {5, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ElapsedTicks(c.start, c.end), c.elapsed) << c.start << " -> " << c.end;
    }
}

TEST_F(SleepProbeTest, AveragesTheTimedSeries)
{
    struct Case {
        std::uint32_t startTick;
        std::uint32_t request;
        std::int32_t count;
        std::uint32_t costPerSleep;
        double average;
    };
    const Case cases[] = {
        {1000, 50, 20, 50, 50.0}, // 1000 ms over 20 sleeps
        {0xFFFFFFFFu - 255u, 1, 8, 62, 62.0}, // 496 ms across the wrap
        {0x80000000u - 16u, 1, 2, 16, 16.0}, // 32 ms across 2^31
        {1000, 1, 1000, 0, 0.0}, // all within one tick
        {1000, 1, 1000, 15, 15.0},
        {1000, 5, 200, 0, 0.0},
    };
    for (const Case& c : cases) {
        ResetFakeTiming(c.startTick);
        Clock().sleepCost = [&](std::uint32_t) { return c.costPerSleep; };
        EXPECT_DOUBLE_EQ(MeasureSleep(c.request, c.count, FakeTiming()), c.average)
            << "start " << c.startTick << " count " << c.count;
    }
}

TEST_F(SleepProbeTest, KeepsTheFractionOfTheCounterGranularity)
{
    // 1016 ms over 1000 sleeps: the tick counter's granularity shows as a fraction.
    int sleeps = 0;
    Clock().sleepCost = [&](std::uint32_t) { return (++sleeps % 62 == 0) ? 2u : 1u; };
    EXPECT_DOUBLE_EQ(MeasureSleep(1, 1000, FakeTiming()), 1016 / 1000.0);
}

} // namespace
