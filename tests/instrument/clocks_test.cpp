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

} // namespace
