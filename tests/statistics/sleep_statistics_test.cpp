// Per-sleep statistics and the histogram on known samples.
#include "sleep_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<std::int64_t>;

TEST(SleepStatistics, OrderStatisticsMomentsAndEarlySleeps)
{
    struct Case {
        const char* name;
        Samples samples; // ns, in the order measured
        std::int64_t request;
        std::int64_t min, max;
        std::optional<std::int64_t> p50, p90, p99;
        double mean;
        std::optional<double> stddev;
        std::size_t early;
    };
    // 1..100 ms shuffled: nearest rank puts p50 at the 50th, p99 at the 99th.
    Samples hundred;
    for (std::int64_t value = 100; value >= 1; --value) {
        hundred.push_back(value * 1000000);
    }
    const Case cases[] = {
        {"odd count", {5, 1, 3}, 2, 1, 5, 3, std::nullopt, std::nullopt, 3.0, 2.0, 1},
        {"even count", {4, 1, 3, 2}, 1, 1, 4, 2, std::nullopt, std::nullopt, 2.5, 1.2909944487358056, 0},
        {"one sample", {7}, 7, 7, 7, std::nullopt, std::nullopt, std::nullopt, 7.0, std::nullopt, 0},
        {"identical", Samples(20, 1000), 1000, 1000, 1000, 1000, 1000, std::nullopt, 1000.0, 0.0, 0},
        {"below the p99 threshold", Samples(99, 5), 5, 5, 5, 5, 5, std::nullopt, 5.0, 0.0, 0},
        {"at the p99 threshold", hundred, 50000000, 1000000, 100000000, 50000000, 90000000, 99000000, 50500000.0,
            29011491.975882016, 49},
        {"early wakes", {990, 1010, 999, 1000}, 1000, 990, 1010, 999, std::nullopt, std::nullopt, 999.75,
            8.180260794538684, 2},
        {"none", {}, 1, 0, 0, std::nullopt, std::nullopt, std::nullopt, 0.0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const SleepStatistics statistics = DescribeSleeps(c.samples, c.request);
        EXPECT_EQ(statistics.count, c.samples.size()) << c.name;
        EXPECT_EQ(statistics.minNs, c.min) << c.name;
        EXPECT_EQ(statistics.maxNs, c.max) << c.name;
        EXPECT_EQ(statistics.p50Ns, c.p50) << c.name;
        EXPECT_EQ(statistics.p90Ns, c.p90) << c.name;
        EXPECT_EQ(statistics.p99Ns, c.p99) << c.name;
        EXPECT_DOUBLE_EQ(statistics.meanNs, c.mean) << c.name;
        ASSERT_EQ(statistics.stddevNs.has_value(), c.stddev.has_value()) << c.name;
        if (c.stddev) {
            EXPECT_NEAR(*statistics.stddevNs, *c.stddev, 1e-9 * (1 + *c.stddev)) << c.name;
        }
        EXPECT_EQ(statistics.early, c.early) << c.name;
    }
}

TEST(SleepStatistics, APercentileNeedsEnoughSamplesToLieBelowTheMaximum)
{
    // p needs n >= 100 / (100 - p): p50 two, p90 ten, p99 a hundred.
    const struct {
        int percent;
        std::size_t fewest;
    } thresholds[] = {{50, 2}, {90, 10}, {99, 100}};
    for (const auto& threshold : thresholds) {
        Samples below(threshold.fewest - 1);
        Samples enough(threshold.fewest);
        for (std::size_t index = 0; index < enough.size(); ++index) {
            enough[index] = static_cast<std::int64_t>(index + 1);
        }
        EXPECT_FALSE(NearestRank(below, threshold.percent).has_value()) << threshold.percent;
        ASSERT_TRUE(NearestRank(enough, threshold.percent).has_value()) << threshold.percent;
        // Always a real sample, and never the maximum at the threshold.
        EXPECT_LT(*NearestRank(enough, threshold.percent), enough.back()) << threshold.percent;
    }
}

TEST(SleepHistogram, BucketsAlignedToTheWidthWithAnOverflow)
{
    struct Case {
        const char* name;
        Samples samples;
        std::int64_t width;
        std::size_t maxBuckets;
        std::int64_t firstStart;
        std::vector<std::size_t> counts;
        std::size_t overflow;
    };
    const Case cases[] = {
        {"aligned to the width", {1010, 1020, 1490, 1510}, 250, 12, 1000, {2, 1, 1}, 0},
        {"a sample on a bucket's start", {1000, 1250}, 250, 12, 1000, {1, 1}, 0},
        {"the overflow bucket", {0, 100, 200, 300, 10000}, 100, 3, 0, {1, 1, 1}, 2},
        {"no empty bucket before the overflow", {0, 1, 5000}, 100, 12, 0, {2}, 1},
        {"identical samples", Samples(20, 15625000), 1000000, 12, 15000000, {20}, 0},
        {"a timer's step", {15600000, 15625000, 31240000}, 15625000, 12, 0, {1, 2}, 0},
        {"early wakes read as negative", {-150, -100, 50}, 100, 12, -200, {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        const SleepHistogram histogram = MakeHistogram(c.samples, c.width, c.maxBuckets);
        EXPECT_EQ(histogram.firstStartNs, c.firstStart) << c.name;
        EXPECT_EQ(histogram.counts, c.counts) << c.name;
        EXPECT_EQ(histogram.overflow, c.overflow) << c.name;
        std::size_t total = histogram.overflow;
        for (const std::size_t count : histogram.counts) {
            total += count;
        }
        EXPECT_EQ(total, c.samples.size()) << c.name;
        EXPECT_EQ(histogram.total, c.samples.size()) << c.name;
    }
}

} // namespace

namespace {

// Buckets 1 µs wide below 1.024 ms, then 1024 to each doubling: they tile
// the line without a gap, and none is wider than 1 µs or 1/1024 of its start.
TEST(SleepTally, BucketsTileTheLineWithinTheirPrecision)
{
    const struct {
        std::int64_t ns;
        std::int64_t start;
        std::int64_t end;
    } cases[] = {
        {-5, 0, 1000}, // a clock gone backwards counts in the first bucket
        {999, 0, 1000}, {1023999, 1023000, 1024000}, {1024000, 1024000, 1025000}, {2047999, 2047000, 2048000},
        {2048000, 2048000, 2050000}, {1000000000, 999936000, 1000448000}, // 1 s: 512 µs wide, 0.05 %
    };
    for (const auto& c : cases) {
        const std::size_t bucket = TallyBucket(c.ns);
        EXPECT_EQ(TallyBucketStartNs(bucket), c.start) << c.ns;
        EXPECT_EQ(TallyBucketEndNs(bucket), c.end) << c.ns;
    }
    for (std::size_t bucket = 0; bucket < 30000; ++bucket) {
        const std::int64_t start = TallyBucketStartNs(bucket);
        const std::int64_t width = TallyBucketEndNs(bucket) - start;
        ASSERT_EQ(TallyBucketStartNs(bucket + 1), start + width) << "a gap after bucket " << bucket;
        ASSERT_EQ(TallyBucket(start), bucket);
        ASSERT_EQ(TallyBucket(start + width - 1), bucket);
        ASSERT_LE(width, std::max<std::int64_t>(1000, start / 1024)) << "bucket " << bucket;
    }
}

// The figures of a tally are those of the sleeps themselves to the stated
// precision; its count, extremes, mean, spread and early sleeps are exact.
TEST(SleepTally, FiguresAsTheSleepsThemselvesWithinThePrecision)
{
    Samples sleeps;
    std::uint64_t state = 88172645463325252ull;
    for (int at = 0; at < 20000; ++at) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Mostly 1.0–1.2 ms, a tail to 30 ms, a few early.
        const std::int64_t ns = at % 500 == 0 ? 1000000 + static_cast<std::int64_t>(state % 29000000)
                                              : 995000 + static_cast<std::int64_t>(state % 200000);
        sleeps.push_back(ns);
    }
    SleepDistribution exact;
    exact.sortedNs = sleeps;
    std::sort(exact.sortedNs.begin(), exact.sortedNs.end());
    // Tallied in two halves and merged, as the runs of a row are pooled.
    SleepDistribution tallied;
    tallied.exact = false;
    SleepTally second;
    for (std::size_t at = 0; at < sleeps.size(); ++at) {
        Tally(at < 7000 ? tallied.tally : second, sleeps[at], 1000000);
    }
    MergeTally(tallied.tally, second);

    const SleepStatistics want = DescribeSleeps(exact, 1000000);
    const SleepStatistics got = DescribeSleeps(tallied, 1000000);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.minNs, want.minNs);
    EXPECT_EQ(got.maxNs, want.maxNs);
    EXPECT_EQ(got.early, want.early);
    EXPECT_NEAR(got.meanNs, want.meanNs, 1e-6 * want.meanNs);
    EXPECT_NEAR(*got.stddevNs, *want.stddevNs, 1e-6 * *want.stddevNs);
    const auto within = [](std::int64_t figure, std::int64_t truth) {
        return std::llabs(figure - truth) <= std::max<std::int64_t>(500, truth / 2048);
    };
    for (const std::uint64_t rank : {1ull, 2ull, 10000ull, 19800ull, 19999ull, 20000ull}) {
        EXPECT_PRED2(within, SleepAtRank(tallied, rank), SleepAtRank(exact, rank)) << "rank " << rank;
    }
    EXPECT_PRED2(within, *got.p99Ns, *want.p99Ns);
    const auto interval = PercentileInterval(tallied, 99);
    const auto truth = PercentileInterval(exact, 99);
    EXPECT_PRED2(within, interval->lowNs, truth->lowNs);
    EXPECT_PRED2(within, interval->highNs, truth->highNs);
    // Counting up to a figure errs by at most the sleeps of its bucket.
    const std::int64_t at = 1100000;
    const std::size_t bucket = TallyBucket(at);
    const std::uint64_t inBucket = tallied.tally.buckets[bucket];
    EXPECT_LE(
        std::llabs(static_cast<long long>(SleepsAtMost(tallied, at)) - static_cast<long long>(SleepsAtMost(exact, at))),
        static_cast<long long>(inBucket));
    const SleepHistogram histogram = MakeHistogram(tallied, 25000, 12);
    EXPECT_EQ(histogram.total, 20000u);
    std::size_t counted = histogram.overflow;
    for (const std::size_t count : histogram.counts) {
        counted += count;
    }
    EXPECT_EQ(counted, 20000u);

    // The lateness summed and counted by the fleet's bounds is exact: the
    // tally took each sleep in as it came.
    EXPECT_DOUBLE_EQ(LatenessNs(tallied, 1000000), LatenessNs(exact, 1000000));
    std::vector<std::int64_t> boundsNs;
    for (const std::int64_t bound : LatenessBoundsNs) {
        boundsNs.push_back(1000000 + bound);
    }
    const std::vector<std::uint64_t> atMost = SleepsAtMost(exact, boundsNs);
    std::uint64_t late = 0;
    for (std::size_t bound = 0; bound < LatenessBounds; ++bound) {
        late += tallied.tally.lateAtMost[bound];
        EXPECT_EQ(late, atMost[bound] - want.early) << "bound " << LatenessBoundsNs[bound];
    }
}

} // namespace

// However many sleeps, the bins stay few, cover every sleep in order with
// equal counts, and a lone spike stays in the bin of its place.
TEST(SleepTimeline, BinsKeepEverySpikeInItsPlaceInFixedMemory)
{
    for (const std::uint64_t sleeps :
        {std::uint64_t{1}, std::uint64_t{1024}, std::uint64_t{1025}, std::uint64_t{5000}, std::uint64_t{100003}}) {
        SCOPED_TRACE(sleeps);
        SleepTimeline timeline;
        const std::uint64_t spikeAt = sleeps * 3 / 5; // from 0
        for (std::uint64_t at = 0; at < sleeps; ++at) {
            AddToTimeline(timeline, at == spikeAt ? 9000000 : 1000000 + static_cast<std::int64_t>(at % 7) * 1000);
        }
        ASSERT_LE(timeline.bins.size(), TimelineBins);
        ASSERT_FALSE(timeline.bins.empty());
        EXPECT_EQ(timeline.sleepsPerBin & (timeline.sleepsPerBin - 1), 0u) << "a power of two";
        std::uint64_t counted = 0;
        for (std::size_t bin = 0; bin < timeline.bins.size(); ++bin) {
            const TimelineBin& b = timeline.bins[bin];
            if (bin + 1 < timeline.bins.size()) {
                EXPECT_EQ(b.sleeps, timeline.sleepsPerBin) << bin;
            }
            const bool holdsSpike = spikeAt >= counted && spikeAt < counted + b.sleeps;
            EXPECT_EQ(b.longestNs, holdsSpike ? 9000000 : std::min<std::int64_t>(b.longestNs, 1006000)) << bin;
            EXPECT_EQ(b.shortestNs >= 1000000 && b.shortestNs <= 1006000, !holdsSpike || b.sleeps > 1) << bin;
            counted += b.sleeps;
        }
        EXPECT_EQ(counted, sleeps);
        // Half full at least once merged: the bins are not wasted.
        if (sleeps > TimelineBins) {
            EXPECT_GT(timeline.bins.size(), TimelineBins / 2);
        }
    }
}

// The rank test of two sides' block figures: its p where it can be counted
// exactly, the normal approximation beside that count, ties, and the shift.
TEST(ShiftTest, ExactWhereSmallApproximatedBeyondAndTheShiftIsTheMedianDifference)
{
    const std::vector<std::int64_t> low = {10, 11, 12, 13, 14};
    const std::vector<std::int64_t> high = {20, 21, 22, 23, 24};
    const auto apart = TestShift(low, high);
    ASSERT_TRUE(apart.has_value());
    EXPECT_NEAR(apart->pValue, 2.0 / 252, 1e-12) << "one arrangement of 252 a side, two-sided";
    EXPECT_DOUBLE_EQ(apart->shiftNs, 10);
    EXPECT_NEAR(TestShift(high, low)->pValue, 2.0 / 252, 1e-12);
    EXPECT_DOUBLE_EQ(TestShift(high, low)->shiftNs, -10);
    // Interleaved: no evidence of a shift.
    const std::vector<std::int64_t> odd = {1, 3, 5, 7, 9};
    const std::vector<std::int64_t> even = {2, 4, 6, 8, 10};
    EXPECT_GT(TestShift(odd, even)->pValue, 0.5);
    // Every figure the same on both sides: ties throughout, p of 1.
    const std::vector<std::int64_t> same(8, 1000);
    EXPECT_DOUBLE_EQ(TestShift(same, same)->pValue, 1.0);
    EXPECT_DOUBLE_EQ(TestShift(same, same)->shiftNs, 0.0);
    // 30 a side, apart: the approximation gives a p far below 1 %; the
    // spreads are each side's scaled median absolute deviation.
    std::vector<std::int64_t> a;
    std::vector<std::int64_t> b;
    for (std::int64_t i = 0; i < 30; ++i) {
        a.push_back(1000 + i);
        b.push_back(1100 + i);
    }
    const auto wide = TestShift(a, b);
    EXPECT_LT(wide->pValue, 1e-6);
    EXPECT_DOUBLE_EQ(wide->shiftNs, 100);
    EXPECT_NEAR(wide->thenSpreadNs, 1.4826 * 7.5, 1e-9);
    EXPECT_FALSE(TestShift({}, b).has_value());
}
