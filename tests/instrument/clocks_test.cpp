// Fine clock readings at the rates real counters run at: 1 GHz (Linux),
// 10 MHz (Windows 10, Wine), 3,579,545 Hz (the ACPI timer of older Windows).
#include "clocks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FineClock, TicksAsNanosecondsAtEveryRate)
{
    struct Case {
        std::int64_t hz;
        std::int64_t ticks;
        std::int64_t ns;
    };
    const Case cases[] = {
        {1000000000, 1234567, 1234567}, {10000000, 1, 100}, {10000000, 10000000, 1000000000},
        {10000000, 9000000000, 900000000000}, // 15 min: no overflow
        {3579545, 3579545, 1000000000}, {3579545, 1, 279}, // 279.36 ns, whole nanoseconds
        {3579545, 3579, 999847}, // about 1 ms
    };
    for (const Case& test : cases) {
        const FineClock clock{nullptr, test.hz, "counter"};
        EXPECT_EQ(FineNanoseconds(clock, 5000, 5000 + test.ticks), test.ns) << test.ticks << " at " << test.hz;
    }
}

TEST(FineClock, TheLongestGapIsOneTimerPeriod)
{
    struct Case {
        std::uint32_t period100ns;
        std::int64_t hz;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {10000, 1000000000, 1000000}, // 1 ms on Linux
        {10000, 10000000, 10000}, {156250, 10000000, 156250}, // 15.625 ms
        {10000, 3579545, 3579}, {1, 1000, 1}, // never below one tick
    };
    for (const Case& test : cases) {
        EXPECT_EQ(LongestGapTicks(test.period100ns, test.hz), test.ticks) << test.period100ns << " at " << test.hz;
    }
}

// The readings around a series: each counter's movement, null where a
// reading is missing or went backwards; summed over series, a counter
// missing from one is missing from the sum; the timer as read after.
TEST(SeriesReadings, EachCounterMovedAndAddedOrUnknown)
{
    SeriesReadings before{{}, CpuTimes{10, 100, 1, 2}, ThreadWaits{1000, 1}};
    SeriesReadings after{{}, CpuTimes{30, 200, 4, 5}, ThreadWaits{3000, 4}};
    after.timer.current100ns = 5000;
    const SeriesReadings moved = ReadingsMoved(before, after);
    ASSERT_TRUE(moved.cpu && moved.waits);
    EXPECT_EQ(moved.cpu->busy, 20u);
    EXPECT_EQ(moved.cpu->total, 100u);
    EXPECT_EQ(moved.cpu->steal, 3u);
    EXPECT_EQ(moved.cpu->own, 3u);
    EXPECT_EQ(moved.waits->runDelayNs, 2000u);
    EXPECT_EQ(moved.waits->involuntarySwitches, 3u);
    EXPECT_EQ(moved.timer, after.timer);

    const struct {
        const char* name;
        SeriesReadings after;
        bool cpu;
        bool waits;
    } cases[] = {
        {"the CPU time went backwards", {{}, CpuTimes{5, 200}, ThreadWaits{3000, 4}}, false, true},
        {"the waits went backwards", {{}, CpuTimes{30, 200, 4, 5}, ThreadWaits{500, 4}}, true, false},
        {"the switches went backwards", {{}, CpuTimes{30, 200, 4, 5}, ThreadWaits{3000, 0}}, true, false},
        {"neither read", {}, false, false},
    };
    for (const auto& c : cases) {
        const SeriesReadings gone = ReadingsMoved(before, c.after);
        EXPECT_EQ(gone.cpu.has_value(), c.cpu) << c.name;
        EXPECT_EQ(gone.waits.has_value(), c.waits) << c.name;
        SeriesReadings sum = moved;
        AddReadings(sum, gone);
        EXPECT_EQ(sum.cpu.has_value(), c.cpu) << c.name;
        EXPECT_EQ(sum.waits.has_value(), c.waits) << c.name;
        if (c.cpu) {
            EXPECT_EQ(sum.cpu->busy, 20u + gone.cpu->busy) << c.name;
        }
        if (c.waits) {
            EXPECT_EQ(sum.waits->runDelayNs, 2000u + gone.waits->runDelayNs) << c.name;
        }
    }
}

} // namespace
