// The tail test.
#include "tail_test.h"

#include <algorithm>
#include <cmath>

namespace {

// Natural log of n choose k, from lgamma(n + 1) = ln(n!); factorials themselves overflow a double
// past 170.
double LogChoose(double n, double k)
{
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}

} // namespace

std::uint64_t SleepsBeyond(const SleepDistribution& distribution, std::int64_t ns)
{
    return SleepCount(distribution) - SleepsAtMost(distribution, ns);
}

double FisherUpperTail(
    std::uint64_t beyond, std::uint64_t count, std::uint64_t referenceBeyond, std::uint64_t referenceCount)
{
    // At least none beyond is certain, so the sum is skipped.
    if (beyond == 0) {
        return 1;
    }
    const auto all = static_cast<double>(count + referenceCount);
    const auto drawn = static_cast<double>(count);
    const auto marked = static_cast<double>(beyond + referenceBeyond);
    const double whole = LogChoose(all, drawn);
    const std::uint64_t most = std::min(beyond + referenceBeyond, count);
    double p = 0;
    // Each x splits the marked sleeps with x on the tested side. Starting at the observed count
    // and stopping at `most` keeps every LogChoose argument from going negative.
    for (std::uint64_t x = beyond; x <= most; ++x) {
        const auto taken = static_cast<double>(x);
        // Summed as logs and raised only at the end, as the single binomials can be too large for
        // a double.
        const double term = std::exp(LogChoose(marked, taken) + LogChoose(all - marked, drawn - taken) - whole);
        p += term;
        // The terms fall away fast past the mode; the rest cannot matter.
        if (term < p * 1e-15 && taken > drawn * marked / all) {
            break;
        }
    }
    // Rounding can carry the sum slightly above 1.
    return std::min(1.0, p);
}

std::optional<TailTest> TestTail(const SleepDistribution& tested, std::span<const SleepDistribution* const> reference,
    std::int64_t referenceLatenessNs, std::int64_t requestNs, std::int64_t floorNs)
{
    const std::optional<std::int64_t> p99 = NearestRank(tested, 99);
    std::uint64_t referenceCount = 0;
    for (const SleepDistribution* side : reference) {
        referenceCount += SleepCount(*side);
    }
    if (!p99 || referenceCount < TailSleeps) {
        return std::nullopt;
    }
    const double referenceLateness = static_cast<double>(std::max(referenceLatenessNs, floorNs));
    // A p99 below the request gives a negative lateness, which the floor replaces. With both sides
    // at a positive floor, `longer` is false.
    const double lateness = static_cast<double>(std::max(*p99 - requestNs, floorNs));
    TailTest test;
    test.longer = lateness >= TailFactor * referenceLateness;
    // Request 1 ms, reference 0.1 ms late, tested 1 ms late: max(0.2, 0.5) counts beyond 1.5 ms.
    test.beyondNs = requestNs + std::llround(std::max(TailFactor * referenceLateness, lateness / 2));
    test.count = SleepCount(tested);
    test.beyond = SleepsBeyond(tested, test.beyondNs);
    test.referenceCount = referenceCount;
    for (const SleepDistribution* side : reference) {
        test.referenceBeyond += SleepsBeyond(*side, test.beyondNs);
    }
    // Figured even where `longer` is false.
    test.pValue = FisherUpperTail(test.beyond, test.count, test.referenceBeyond, test.referenceCount);
    return test;
}
