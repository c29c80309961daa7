// Fine clock readings as nanoseconds.
#include "clocks.h"

#include "units.h"

#include <algorithm>

// Turns pairs of raw clock and counter readings into durations, shares and movements. Counters are
// cumulative, so ReadingsMoved takes the difference of two readings first, and AddReadings then
// folds such movements into a running sum. The functions keep no state between calls. A counter
// that cannot be compared becomes null and stays null in the sum.
std::int64_t FineNanoseconds(const FineClock& clock, std::int64_t start, std::int64_t end)
{
    const std::int64_t ticks = end - start;
    if (clock.ticksPerSecond == NanosecondsPerSecond) {
        return ticks;
    }
    // Whole seconds first: ticks * 10^9 alone overflows after about 15 min
    // of a 10 MHz counter.
    const std::int64_t seconds = ticks / clock.ticksPerSecond;
    // The remainder is below one second of ticks, so its product stays small: 25,000,003 ticks at
    // 10 MHz give 2 s and 500,000,300 ns.
    const std::int64_t rest = ticks % clock.ticksPerSecond;
    return seconds * NanosecondsPerSecond + rest * NanosecondsPerSecond / clock.ticksPerSecond;
}

std::int64_t LongestGapTicks(std::uint32_t period100ns, std::int64_t ticksPerSecond)
{
    // A period is at most about a second: no overflow below 10^12 Hz.
    return std::max<std::int64_t>(1, std::int64_t{period100ns} * ticksPerSecond / HundredNsPerSecond);
}

std::optional<double> BusyShare(const CpuTimes& before, const CpuTimes& after)
{
    // The counters are unsigned, so a backward step would wrap; the last test keeps the share at
    // most 1.
    if (after.total <= before.total || after.busy < before.busy ||
        after.busy - before.busy > after.total - before.total) {
        return std::nullopt;
    }
    return static_cast<double>(after.busy - before.busy) / static_cast<double>(after.total - before.total);
}

std::optional<CpuTimes> CpuTimesMoved(const CpuTimes& before, const CpuTimes& after)
{
    // Equal readings pass as zero movement, but one backward counter discards all four.
    if (after.busy < before.busy || after.total < before.total || after.steal < before.steal ||
        after.own < before.own) {
        return std::nullopt;
    }
    return CpuTimes{after.busy - before.busy, after.total - before.total, after.steal - before.steal,
        after.own - before.own, before.stealCounted && after.stealCounted};
}

void AddCpuTimes(CpuTimes& sum, const CpuTimes& moved)
{
    sum.busy += moved.busy;
    sum.total += moved.total;
    sum.steal += moved.steal;
    sum.own += moved.own;
    // One movement without a steal count clears the flag for the whole sum.
    sum.stealCounted = sum.stealCounted && moved.stealCounted;
}

SeriesReadings ReadingsMoved(const SeriesReadings& before, const SeriesReadings& after)
{
    SeriesReadings moved;
    moved.timer = after.timer;
    if (before.cpu && after.cpu) {
        moved.cpu = CpuTimesMoved(*before.cpu, *after.cpu);
    }
    if (before.waits && after.waits && after.waits->runDelayNs >= before.waits->runDelayNs &&
        after.waits->involuntarySwitches >= before.waits->involuntarySwitches) {
        moved.waits = ThreadWaits{after.waits->runDelayNs - before.waits->runDelayNs,
            after.waits->involuntarySwitches - before.waits->involuntarySwitches};
    }
    return moved;
}

void AddReadings(SeriesReadings& sum, const SeriesReadings& moved)
{
    // The sum must start with its counters set: a default SeriesReadings holds null ones, which no
    // movement fills.
    if (sum.cpu && moved.cpu) {
        AddCpuTimes(*sum.cpu, *moved.cpu);
    } else {
        sum.cpu.reset();
    }
    if (sum.waits && moved.waits) {
        sum.waits->runDelayNs += moved.waits->runDelayNs;
        sum.waits->involuntarySwitches += moved.waits->involuntarySwitches;
    } else {
        sum.waits.reset();
    }
}
