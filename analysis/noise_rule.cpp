// The noise rule: the blocks' rank test, the tail test, and their calls.
#include "noise_rule.h"

#include <algorithm>

// Compares two sides of a figure in two stages. CompareBlocks and CompareTails run the statistical
// tests and keep the evidence in a FigureComparison; CallChange and CallTail then turn that
// evidence into a verdict at the level the caller passes. An empty test travels through as "cannot
// tell". NoiseFloorNs is shared by both figures, as a minimum shift for the blocks and as an input
// to the tail test.
std::int64_t NoiseFloorNs(std::int64_t requestNs)
{
    // The two limits meet at a 1 ms request: 500 µs gives 10000 ns, 2 ms gives 20000 ns.
    return std::max<std::int64_t>(MeaningfulFloorNs, requestNs / 100);
}

FigureComparison CompareBlocks(const std::vector<std::int64_t>& then, const std::vector<std::int64_t>& now,
    std::int64_t blockSleeps, std::size_t runs)
{
    FigureComparison comparison;
    comparison.runs = std::max<std::size_t>(1, runs);
    comparison.thenBlocks = then.size();
    comparison.nowBlocks = now.size();
    comparison.blockSleeps = blockSleeps;
    if (then.size() >= MinimumBlocks && now.size() >= MinimumBlocks) {
        comparison.test = TestShift(then, now);
    }
    return comparison;
}

FigureComparison CompareTails(std::span<const SleepDistribution* const> then, std::int64_t thenLatenessNs,
    const RowFigures& now, std::size_t runs)
{
    FigureComparison comparison;
    comparison.runs = std::max<std::size_t>(1, runs);
    comparison.nowBlocks = now.blockP99Ns.size();
    comparison.blockSleeps = now.blockP99Sleeps;
    comparison.tail = TestTail(now.distribution, then, thenLatenessNs, now.requestNs, NoiseFloorNs(now.requestNs));
    return comparison;
}

FigureComparison CompareTails(
    std::span<const SleepDistribution* const> measurements, const RowFigures& now, std::size_t runs)
{
    std::int64_t longestLatenessNs = 0;
    for (const SleepDistribution* side : measurements) {
        // A side without a p99 counts as 0, which less the request cannot raise the maximum.
        longestLatenessNs = std::max(longestLatenessNs, NearestRank(*side, 99).value_or(0) - now.requestNs);
    }
    FigureComparison comparison = CompareTails(measurements, longestLatenessNs, now, runs);
    if (!comparison.tail) {
        return comparison;
    }
    const SleepDistribution* const nowSide[] = {&now.distribution};
    const std::int64_t nowLatenessNs = *NearestRank(now.distribution, 99) - now.requestNs;
    for (const SleepDistribution* side : measurements) {
        const std::optional<TailTest> back =
            TestTail(*side, nowSide, nowLatenessNs, now.requestNs, NoiseFloorNs(now.requestNs));
        const auto weaker = [](const TailTest& a, const TailTest& b) {
            // A test that found no longer tail is the weakest; between two that did, the larger
            // p-value is, so 0.03 replaces 0.001.
            return !a.longer || (b.longer && a.pValue > b.pValue);
        };
        // Better needs every measurement to agree, so one that cannot be tested discards the whole
        // reverse result.
        if (!back) {
            comparison.tailBack.reset();
            break;
        }
        // The first side fills tailBack before it is ever dereferenced.
        if (side == measurements.front() || weaker(*back, *comparison.tailBack)) {
            comparison.tailBack = back;
        }
    }
    return comparison;
}

Change CallChange(const FigureComparison& change, std::int64_t requestNs, const std::optional<std::int64_t>& thenNs,
    double alpha, double runsSpreadNs)
{
    if (!change.test) {
        return Change::CannotTell;
    }
    // A 1 ms request whose earlier figure was 1.5 ms allows 0.4 × 500 µs = 200 µs of drift; an
    // early figure allows none.
    const double drift =
        thenNs ? LatenessOfNoise * static_cast<double>(std::max<std::int64_t>(0, *thenNs - requestNs)) : 0;
    const double noise = std::max({static_cast<double>(NoiseFloorNs(requestNs)),
        SpreadsOfNoise * change.test->thenSpreadNs, drift, runsSpreadNs});
    const bool held = change.test->pValue < alpha;
    return held && change.test->shiftNs > noise ? Change::Worse
        : held && change.test->shiftNs < -noise ? Change::Better
                                                : Change::None;
}

Change CallTail(const FigureComparison& change, double alpha)
{
    if (!change.tail) {
        return Change::CannotTell;
    }
    const auto holds = [&](const std::optional<TailTest>& test) {
        return test && test->longer && test->pValue < alpha;
    };
    // After the one-way CompareTails tailBack is empty, so Better cannot come out.
    return holds(change.tail) ? Change::Worse : holds(change.tailBack) ? Change::Better : Change::None;
}
