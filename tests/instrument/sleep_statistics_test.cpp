// Per-sleep statistics and the histogram on known samples.
#include "sleep_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<std::int64_t>;

// The samples go in unsorted, and each case fixes every field of the result, so a change to one
// statistic can't pass unseen behind another.
TEST(SleepStatistics, OrderStatisticsMomentsAndEarlySleeps)
{
    struct Case {
        const char* name;
        Samples samples; // ns, in the order measured
        std::int64_t request;
        // Both are 0 when there are no samples.
        std::int64_t min, max;
        // Empty where the samples are too few for that percentile. With an even count it is still
        // a real sample: of 1, 2, 3, 4 the p50 is the second, 2, not the midpoint 2.5.
        std::optional<std::int64_t> p50, p90, p99;
        double mean;
        // Divided by n - 1, so one sample or none has no value. For 1, 2, 3, 4 the squared
        // deviations from 2.5 add up to 5, and the root of 5 / 3 is 1.29099.
        std::optional<double> stddev;
        // Counts sleeps strictly shorter than the request: of 990, 1010, 999 and 1000 against
        // 1000, two.
        std::size_t early;
    };
    // 1..100 ms shuffled: nearest rank puts p50 at the 50th, p99 at the 99th.
    Samples hundred;
    // Stored largest first, so the ranks come out right only if the samples are put in order.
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
        // Must stop the test on a mismatch, since the values are dereferenced below.
        ASSERT_EQ(statistics.stddevNs.has_value(), c.stddev.has_value()) << c.name;
        if (c.stddev) {
            // The tolerance grows with the value, about 0.03 ns at 29 ms, and the added 1 keeps it
            // above zero when the deviation is 0.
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
        // All zeros: only the count matters here.
        Samples below(threshold.fewest - 1);
        Samples enough(threshold.fewest);
        for (std::size_t index = 0; index < enough.size(); ++index) {
            // Each value equals its rank, so the p90 of ten samples is 9, below the maximum of 10.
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
        // The smallest sample rounded down to a multiple of the width, also below zero: -150 at
        // width 100 gives -200, not -100.
        std::int64_t firstStart;
        // A bucket holds its start but not its end, so 1250 opens the second bucket of 250 from
        // 1000. Empty buckets at the end are dropped.
        std::vector<std::size_t> counts;
        // Samples past the last bucket allowed: three of 100 from 0 end at 300, so 300 and 10000
        // land here.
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
        // Starting from the overflow shows that no sample is lost or counted twice.
        std::size_t total = histogram.overflow;
        for (const std::size_t count : histogram.counts) {
            total += count;
        }
        EXPECT_EQ(total, c.samples.size()) << c.name;
        EXPECT_EQ(histogram.total, c.samples.size()) << c.name;
    }
}

} // namespace
