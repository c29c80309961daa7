// Order statistics, moments and the histogram of single sleeps.
#include "sleep_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace {

// The rank (1-based) of the quantile perMille / 1000 among `n` sleeps,
// where `n` supports it: n * (1000 - perMille) >= 1000, in integers.
std::optional<std::uint64_t> NearestRankPerMille(std::uint64_t n, int perMille)
{
    // For p99, 100 sleeps give 100 * 10 = 1000 and pass, while 99 give 990 and yield null. By the
    // same test p50 needs 2 sleeps and p99.9 needs 1000.
    if (n == 0 || perMille <= 0 || perMille >= 1000 || n * static_cast<std::uint64_t>(1000 - perMille) < 1000) {
        return std::nullopt;
    }
    // Adding 999 rounds the integer division up: 250 sleeps at 990 give (247500 + 999) / 1000 =
    // 248. The check above keeps the rank between 1 and n - 1, so the callers can subtract one and
    // index without a further check.
    return (static_cast<std::uint64_t>(perMille) * n + 999) / 1000; // ceil(q n)
}

// The sorted sample at the nearest rank of perMille / 1000, where the
// count supports it.
std::optional<std::int64_t> AtPerMille(std::span<const std::int64_t> sorted, int perMille)
{
    const std::optional<std::uint64_t> rank = NearestRankPerMille(sorted.size(), perMille);
    if (!rank) {
        return std::nullopt;
    }
    return sorted[static_cast<std::size_t>(*rank - 1)];
}

std::optional<std::int64_t> AtPerMille(const SleepDistribution& distribution, int perMille)
{
    // The count comes from the samples or from the tally, whichever the distribution is read from,
    // and SleepAtRank then makes the same choice.
    const std::optional<std::uint64_t> rank = NearestRankPerMille(SleepCount(distribution), perMille);
    if (!rank) {
        return std::nullopt;
    }
    return SleepAtRank(distribution, *rank);
}

} // namespace

std::optional<std::int64_t> NearestRank(std::span<const std::int64_t> sorted, int percent)
{
    // Checking the percentage before the multiplication also keeps 10 * percent from overflowing.
    if (percent <= 0 || percent >= 100) {
        return std::nullopt;
    }
    return AtPerMille(sorted, 10 * percent);
}

SleepStatistics DescribeSleeps(std::span<const std::int64_t> samplesNs, std::int64_t requestNs)
{
    SleepStatistics statistics;
    statistics.count = samplesNs.size();
    if (samplesNs.empty()) {
        return statistics;
    }
    // Sorting a copy lets the caller pass samples in any order and keep that order.
    std::vector<std::int64_t> sorted(samplesNs.begin(), samplesNs.end());
    std::sort(sorted.begin(), sorted.end());
    statistics.minNs = sorted.front();
    statistics.maxNs = sorted.back();
    statistics.p50Ns = NearestRank(sorted, 50);
    statistics.p90Ns = NearestRank(sorted, 90);
    statistics.p99Ns = NearestRank(sorted, 99);
    statistics.p999Ns = AtPerMille(sorted, 999);

    // Two passes: the deviations are small against the values themselves.
    double sum = 0;
    // The sum is a double, so a long run of large figures cannot overflow it as an integer sum
    // could. A sleep exactly as long as its request is not early.
    for (const std::int64_t sample : sorted) {
        sum += static_cast<double>(sample);
        statistics.early += sample < requestNs ? 1 : 0;
    }
    const double n = static_cast<double>(sorted.size());
    statistics.meanNs = sum / n;
    // One sample would divide by zero here, so its deviation stays null.
    if (sorted.size() >= 2) {
        double squares = 0;
        for (const std::int64_t sample : sorted) {
            const double deviation = static_cast<double>(sample) - statistics.meanNs;
            squares += deviation * deviation;
        }
        statistics.stddevNs = std::sqrt(squares / (n - 1));
    }
    return statistics;
}

namespace {

// The buckets of `widthNs` over samples seen through `visit(add)`, which
// calls add(value, count) for each; `shortest` and `longest` bound them.
template <typename Visit>
SleepHistogram Bucketed(std::int64_t shortest, std::int64_t longest, std::size_t total, std::int64_t widthNs,
    std::size_t maxBuckets, const Visit& visit)
{
    SleepHistogram histogram;
    histogram.widthNs = widthNs;
    histogram.total = total;
    // This guards the divisions by the width below. Without usable buckets every sample is
    // reported as overflow, so the counts and the overflow still add up to the total.
    if (total == 0 || widthNs <= 0 || maxBuckets == 0) {
        histogram.overflow = total;
        return histogram;
    }
    // Floor division, so a negative sample (a clock gone backwards) has a bucket too.
    const std::int64_t first = shortest >= 0 ? shortest / widthNs : -((-shortest + widthNs - 1) / widthNs);
    // With a shortest sample of -5 and a width of 10, `first` is -((5 + 9) / 10) = -1 and the
    // buckets start at -10. Plain division would truncate to 0 and leave the sample before the
    // first bucket.
    histogram.firstStartNs = first * widthNs;
    // A start of 10, a longest sample of 37 and a width of 10 need 27 / 10 + 1 = 3 buckets. The
    // cap limits the memory however far off an outlier lies.
    const auto needed = static_cast<std::size_t>((longest - histogram.firstStartNs) / widthNs) + 1;
    histogram.counts.assign(std::min(needed, maxBuckets), 0);
    visit([&](std::int64_t sample, std::size_t count) {
        // The cast to unsigned relies on no sample lying below `shortest`, because a negative
        // difference could turn into a huge index.
        const auto bucket = static_cast<std::size_t>((sample - histogram.firstStartNs) / widthNs);
        if (bucket < histogram.counts.size()) {
            histogram.counts[bucket] += count;
        } else {
            histogram.overflow += count;
        }
    });
    // Empty buckets before the overflow only stretch the picture; the
    // overflow then starts where the last sample in range ends.
    while (histogram.overflow > 0 && !histogram.counts.empty() && histogram.counts.back() == 0) {
        histogram.counts.pop_back();
    }
    return histogram;
}

} // namespace

std::int64_t TallyBucketMiddleNs(std::size_t bucket)
{
    // Halving the width rather than the sum of both ends avoids a needlessly large intermediate
    // value. Bucket 0 gives 500 ns.
    const std::int64_t start = TallyBucketStartNs(bucket);
    return start + (TallyBucketEndNs(bucket) - start) / 2;
}

std::int64_t TallyBucketFigure(const SleepTally& tally, std::size_t bucket)
{
    // A lone sleep of 1200 ns falls in the bucket from 1000 to 2000, whose middle is 1500, and the
    // clamp brings it back to 1200. The tally must hold a sleep, since until then its extremes are
    // only zeros.
    return std::clamp(TallyBucketMiddleNs(bucket), tally.minNs, tally.maxNs);
}

SleepHistogram MakeHistogram(std::span<const std::int64_t> samplesNs, std::int64_t widthNs, std::size_t maxBuckets)
{
    // The empty case is handled apart because minmax_element would return end iterators, which
    // must not be dereferenced.
    if (samplesNs.empty()) {
        return Bucketed(0, 0, 0, widthNs, maxBuckets, [](const auto&) {});
    }
    const auto [shortest, longest] = std::minmax_element(samplesNs.begin(), samplesNs.end());
    return Bucketed(*shortest, *longest, samplesNs.size(), widthNs, maxBuckets, [&](const auto& add) {
        for (const std::int64_t sample : samplesNs) {
            add(sample, 1);
        }
    });
}

SleepHistogram MakeHistogram(const SleepDistribution& distribution, std::int64_t widthNs, std::size_t maxBuckets)
{
    const SleepTally& tally = distribution.tally;
    if (distribution.exact) {
        return MakeHistogram(distribution.sortedNs, widthNs, maxBuckets);
    }
    return Bucketed(
        tally.minNs, tally.maxNs, static_cast<std::size_t>(tally.count), widthNs, maxBuckets, [&](const auto& add) {
            // Bucket figures are clamped to the tally's extremes, so they respect the bounds
            // passed to Bucketed.
            VisitSleeps(
                distribution, [&](std::int64_t ns, std::uint64_t count) { add(ns, static_cast<std::size_t>(count)); });
        });
}

std::size_t TallyBucket(std::int64_t ns)
{
    constexpr std::uint64_t SubBuckets = std::uint64_t{1} << TallySubBucketBits;
    // Whole microseconds are counted and the remainder dropped, so 1999 ns is one unit.
    const std::uint64_t units = ns <= 0 ? 0 : static_cast<std::uint64_t>(ns / TallyUnitNs);
    if (units < SubBuckets) {
        return static_cast<std::size_t>(units);
    }
    // The shift leaves the top 11 bits of the units, a number from 1024 to 2047. For 3 ms, 3000
    // units have a bit width of 12, so the shift is 1 and the bucket is 2 * 1024 + 1500 - 1024 =
    // 2524.
    const int shift = static_cast<int>(std::bit_width(units)) - 1 - TallySubBucketBits;
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(shift) + 1) * SubBuckets + (units >> shift) - SubBuckets);
}

std::int64_t TallyBucketStartNs(std::size_t bucket)
{
    constexpr std::size_t SubBuckets = std::size_t{1} << TallySubBucketBits;
    if (bucket < SubBuckets) {
        return static_cast<std::int64_t>(bucket) * TallyUnitNs;
    }
    // This inverts TallyBucket: bucket 2524 gives shift 2524 / 1024 - 1 = 1 and remainder 476, so
    // (1024 + 476) << 1 = 3000 units, or 3 ms. The two functions must change together, or figures
    // would be read from the wrong place.
    const std::size_t shift = bucket / SubBuckets - 1;
    const std::uint64_t units = (std::uint64_t{SubBuckets} + bucket % SubBuckets) << shift;
    return static_cast<std::int64_t>(units) * TallyUnitNs;
}

std::int64_t TallyBucketEndNs(std::size_t bucket)
{
    constexpr std::size_t SubBuckets = std::size_t{1} << TallySubBucketBits;
    if (bucket < SubBuckets) {
        return static_cast<std::int64_t>(bucket + 1) * TallyUnitNs;
    }
    const std::size_t shift = bucket / SubBuckets - 1;
    // The width doubles with each shift: bucket 2524 is 2000 ns wide and ends at 3,002,000 ns.
    return TallyBucketStartNs(bucket) + (static_cast<std::int64_t>(TallyUnitNs) << shift);
}

void Tally(SleepTally& tally, std::int64_t ns, std::int64_t requestNs, std::uint64_t count)
{
    // A count of zero would otherwise record an extreme for a sleep that never happened, and on an
    // empty tally the share below would be 0 / 0.
    if (count == 0) {
        return;
    }
    const std::size_t bucket = TallyBucket(ns);
    if (bucket >= tally.buckets.size()) {
        tally.buckets.resize(bucket + 1, 0);
    }
    tally.buckets[bucket] += count;
    // Both extremes are tested before the count is raised, because a count of zero is what tells
    // that the stored zeros are not real figures yet.
    if (tally.count == 0 || ns < tally.minNs) {
        tally.minNs = ns;
    }
    if (tally.count == 0 || ns > tally.maxNs) {
        tally.maxNs = ns;
    }
    // Welford's update, for `count` equal sleeps at once.
    const double before = static_cast<double>(tally.count);
    // The deviation is taken from the old mean and weighted by the old count. One sleep of 10
    // followed by two of 16 gives deviation 6 and share 2/3, so the mean becomes 14 and the
    // squared deviations 36 * 1 * 2/3 = 24.
    tally.count += count;
    const double deviation = static_cast<double>(ns) - tally.meanNs;
    const double share = static_cast<double>(count) / static_cast<double>(tally.count);
    tally.meanNs += deviation * share;
    tally.squaredDeviationsNs += deviation * deviation * before * share;
    // Early sleeps stop here, so they never take anything off the lateness sum.
    if (ns < requestNs) {
        tally.early += count;
        return;
    }
    const std::int64_t lateNs = ns - requestNs;
    tally.latenessSumNs += lateNs * static_cast<std::int64_t>(count);
    // lower_bound finds the first bound not below the lateness: 5000 ns counts under the first
    // bound and 5001 under the second. Each sleep is counted under one bound at most, and beyond
    // the last it shows only in the overall count.
    const auto bound = std::lower_bound(std::begin(LatenessBoundsNs), std::end(LatenessBoundsNs), lateNs);
    if (bound != std::end(LatenessBoundsNs)) {
        tally.lateAtMost[static_cast<std::size_t>(bound - std::begin(LatenessBoundsNs))] += count;
    }
}

void MergeTally(SleepTally& into, const SleepTally& from)
{
    // The zero extremes of an empty tally would pass for real figures in the minimum and maximum
    // below, so an empty side is dealt with first, whichever it is.
    if (from.count == 0) {
        return;
    }
    if (into.count == 0) {
        into = from;
        return;
    }
    // The longer bucket list sets the size before the loop adds into it.
    if (from.buckets.size() > into.buckets.size()) {
        into.buckets.resize(from.buckets.size(), 0);
    }
    for (std::size_t bucket = 0; bucket < from.buckets.size(); ++bucket) {
        into.buckets[bucket] += from.buckets[bucket];
    }
    into.minNs = std::min(into.minNs, from.minNs);
    into.maxNs = std::max(into.maxNs, from.maxNs);
    // Chan et al.'s pairwise combination of the two means and deviations.
    const double a = static_cast<double>(into.count);
    const double b = static_cast<double>(from.count);
    // The difference is taken before the mean moves, and the count is raised only after both
    // formulas have used it. Merging one sleep of 10 with two of 16 gives 10 + 6 * 2 / 3 = 14 and
    // 36 * 1 * 2 / 3 = 24, the same as tallying them one by one.
    const double delta = from.meanNs - into.meanNs;
    into.meanNs += delta * b / (a + b);
    into.squaredDeviationsNs += from.squaredDeviationsNs + delta * delta * a * b / (a + b);
    into.count += from.count;
    into.early += from.early;
    into.latenessSumNs += from.latenessSumNs;
    for (std::size_t bound = 0; bound < LatenessBounds; ++bound) {
        into.lateAtMost[bound] += from.lateAtMost[bound];
    }
}

void AddToTimeline(SleepTimeline& timeline, std::int64_t ns)
{
    std::vector<TimelineBin>& bins = timeline.bins;
    // Only the last bin can still have room, so the earlier ones need no look.
    if (!bins.empty() && bins.back().sleeps < timeline.sleepsPerBin) {
        TimelineBin& last = bins.back();
        last.shortestNs = std::min(last.shortestNs, ns);
        last.longestNs = std::max(last.longestNs, ns);
        ++last.sleeps;
        return;
    }
    // The merge waits until a new bin is needed. After 1024 bins of one sleep, the 1025th sleep
    // leaves 512 bins of two and opens another for itself.
    if (bins.size() == TimelineBins) {
        // Every bin is full here, so pairs merge into full bins.
        for (std::size_t to = 0; to < TimelineBins / 2; ++to) {
            // Merging in place works because the target index never passes the pair being read,
            // and the new bin is built in full before it replaces the old one.
            const TimelineBin& a = bins[2 * to];
            const TimelineBin& b = bins[2 * to + 1];
            bins[to] = {std::min(a.shortestNs, b.shortestNs), std::max(a.longestNs, b.longestNs), a.sleeps + b.sleeps};
        }
        bins.resize(TimelineBins / 2);
        timeline.sleepsPerBin *= 2;
    }
    bins.push_back({ns, ns, 1});
}

std::uint64_t SleepCount(const SleepDistribution& distribution)
{
    return distribution.exact ? distribution.sortedNs.size() : distribution.tally.count;
}

double LatenessNs(const SleepDistribution& distribution, std::int64_t requestNs)
{
    // A tally keeps the sum itself; its buckets would give their middles'.
    if (!distribution.exact) {
        return static_cast<double>(distribution.tally.latenessSumNs);
    }
    double sumNs = 0;
    VisitSleeps(distribution, [&](std::int64_t ns, std::uint64_t count) {
        // Early sleeps add nothing, which matches how Tally builds the sum returned above.
        if (ns >= requestNs) {
            sumNs += static_cast<double>(ns - requestNs) * static_cast<double>(count);
        }
    });
    return sumNs;
}

std::int64_t SleepAtRank(const SleepDistribution& distribution, std::uint64_t rank)
{
    if (distribution.exact) {
        return distribution.sortedNs[static_cast<std::size_t>(rank - 1)];
    }
    const SleepTally& tally = distribution.tally;
    // The end ranks return the exact extremes instead of a bucket's middle.
    if (rank <= 1) {
        return tally.minNs;
    }
    if (rank >= tally.count) {
        return tally.maxNs;
    }
    // The running count finds the bucket: with counts 2, 0, 3, rank 3 passes 2 and 2 and stops at
    // 5, in the third bucket.
    std::uint64_t below = 0;
    for (std::size_t bucket = 0; bucket < tally.buckets.size(); ++bucket) {
        below += tally.buckets[bucket];
        if (below >= rank) {
            return TallyBucketFigure(tally, bucket);
        }
    }
    // Tally and MergeTally raise the count and the buckets by the same amounts, so for tallies
    // they build the loop has already returned.
    return tally.maxNs;
}

std::uint64_t SleepsAtMost(const SleepDistribution& distribution, std::int64_t ns)
{
    return SleepsAtMost(distribution, std::span(&ns, 1)).front();
}

std::vector<std::uint64_t> SleepsAtMost(const SleepDistribution& distribution, std::span<const std::int64_t> boundsNs)
{
    // The sleeps come in ascending order: each counts in the first bound
    // that holds it, and the counts add up bound by bound.
    std::vector<std::uint64_t> atMost(boundsNs.size(), 0);
    std::size_t bound = 0;
    VisitSleeps(distribution, [&](std::int64_t sleep, std::uint64_t count) {
        // The bound only moves forward, which is why the bounds must ascend. A sleep beyond the
        // last one is counted nowhere.
        while (bound < boundsNs.size() && sleep > boundsNs[bound]) {
            ++bound;
        }
        if (bound < boundsNs.size()) {
            atMost[bound] += count;
        }
    });
    // With bounds 10 and 20 and sleeps 5, 12 and 30, the counts 1 and 1 become 1 and 2.
    for (std::size_t at = 1; at < atMost.size(); ++at) {
        atMost[at] += atMost[at - 1];
    }
    return atMost;
}

std::optional<std::int64_t> NearestRank(const SleepDistribution& distribution, int percent)
{
    if (percent <= 0 || percent >= 100) {
        return std::nullopt;
    }
    return AtPerMille(distribution, 10 * percent);
}

SleepStatistics DescribeSleeps(const SleepDistribution& distribution, std::int64_t requestNs)
{
    if (distribution.exact) {
        return DescribeSleeps(distribution.sortedNs, requestNs);
    }
    const SleepTally& tally = distribution.tally;
    SleepStatistics statistics;
    statistics.count = static_cast<std::size_t>(tally.count);
    if (tally.count == 0) {
        return statistics;
    }
    statistics.minNs = tally.minNs;
    statistics.maxNs = tally.maxNs;
    // These percentiles are bucket figures found through SleepAtRank, while the extremes, mean,
    // deviation and early count come from running values that do not depend on the buckets.
    statistics.p50Ns = NearestRank(distribution, 50);
    statistics.p90Ns = NearestRank(distribution, 90);
    statistics.p99Ns = NearestRank(distribution, 99);
    statistics.p999Ns = AtPerMille(distribution, 999);
    statistics.meanNs = tally.meanNs;
    if (tally.count >= 2) {
        statistics.stddevNs = std::sqrt(tally.squaredDeviationsNs / static_cast<double>(tally.count - 1));
    }
    statistics.early = static_cast<std::size_t>(tally.early);
    return statistics;
}

namespace {

// The 1-based ranks of the interval's ends among `count` sleeps.
std::pair<std::uint64_t, std::uint64_t> IntervalRanks(std::uint64_t count, int percent)
{
    // For the median of 100 sleeps, half is 1.96 * 5 = 9.8, which gives ranks 40 and 60. For p99
    // of 100 the upper rank would be 101 and is clamped to 100. The count must be at least 1 for
    // the clamp to be valid, so both callers return early on none.
    const double n = static_cast<double>(count);
    const double q = percent / 100.0;
    const double half = 1.96 * std::sqrt(n * q * (1 - q));
    return {static_cast<std::uint64_t>(std::clamp(std::floor(n * q - half), 1.0, n)),
        static_cast<std::uint64_t>(std::clamp(std::ceil(n * q + half), 1.0, n))};
}

} // namespace

std::optional<RankInterval> PercentileInterval(std::span<const std::int64_t> sorted, int percent)
{
    if (sorted.empty()) {
        return std::nullopt;
    }
    const auto [low, high] = IntervalRanks(sorted.size(), percent);
    return RankInterval{sorted[static_cast<std::size_t>(low - 1)], sorted[static_cast<std::size_t>(high - 1)]};
}

std::optional<RankInterval> PercentileInterval(const SleepDistribution& distribution, int percent)
{
    if (distribution.exact) {
        return PercentileInterval(distribution.sortedNs, percent);
    }
    if (distribution.tally.count == 0) {
        return std::nullopt;
    }
    const auto [low, high] = IntervalRanks(distribution.tally.count, percent);
    return RankInterval{SleepAtRank(distribution, low), SleepAtRank(distribution, high)};
}

namespace {

// P(U <= u) for samples of m and n without ties: the share of the
// arrangements of m then and n now whose U (pairs with now above then) is
// at most u, counted by the recurrence on the last element.
double ExactLowerTail(std::size_t m, std::size_t n, double u)
{
    // ways[j][k]: arrangements of i then and j now with U = k, i growing.
    const std::size_t most = m * n;
    // The table starts with no figure from then, where the one arrangement for each j has U = 0.
    // Doubles hold these counts exactly at 20 a side, where there are about 1.4e11 arrangements.
    std::vector<std::vector<double>> ways(n + 1, std::vector<double>(most + 1, 0));
    for (std::size_t j = 0; j <= n; ++j) {
        ways[j][0] = 1; // no then: U = 0
    }
    for (std::size_t i = 1; i <= m; ++i) {
        std::vector<std::vector<double>> next(n + 1, std::vector<double>(most + 1, 0));
        next[0][0] = 1;
        for (std::size_t j = 1; j <= n; ++j) {
            // U cannot exceed i * j, so higher entries stay zero. The first term reads the row
            // just filled for j - 1 and the second reads the table for i - 1, so j has to ascend
            // and the old table must stay intact until the step is done.
            for (std::size_t k = 0; k <= i * j; ++k) {
                // Last a now (above all i then: i more pairs) or a then.
                next[j][k] = (k >= i ? next[j - 1][k - i] : 0) + ways[j][k];
            }
        }
        ways = std::move(next);
    }
    double total = 0;
    double below = 0;
    for (std::size_t k = 0; k <= most; ++k) {
        total += ways[n][k];
        // The small margin keeps rounding in u from dropping the arrangement that equals it. A u
        // of -1 selects nothing and yields 0.
        if (static_cast<double>(k) <= u + 1e-9) {
            below += ways[n][k];
        }
    }
    return below / total;
}

// The values are reordered in place and must not be empty. For 4, 1, 3, 2 the selection puts 3 at
// index 2, the largest value before it is 2, and the median is 2.5.
double Median(std::vector<double>& values)
{
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2;
}

} // namespace

std::optional<ShiftTest> TestShift(std::span<const std::int64_t> then, std::span<const std::int64_t> now)
{
    if (then.empty() || now.empty()) {
        return std::nullopt;
    }
    const std::size_t m = then.size();
    const std::size_t n = now.size();
    // Ranks of the pooled figures, ties given their mean rank.
    std::vector<std::pair<std::int64_t, bool>> pooled; // figure, is now
    for (const std::int64_t value : then) {
        pooled.emplace_back(value, false);
    }
    for (const std::int64_t value : now) {
        pooled.emplace_back(value, true);
    }
    std::sort(pooled.begin(), pooled.end());
    double nowRanks = 0;
    double tieTerm = 0; // the sum of t^3 - t over groups of ties
    bool ties = false;
    for (std::size_t start = 0; start < pooled.size();) {
        std::size_t end = start;
        while (end < pooled.size() && pooled[end].first == pooled[start].first) {
            ++end;
        }
        // Tied figures share the mean of their 1-based ranks: in 5, 7, 7, 9 both sevens get (2 +
        // 3) / 2 = 2.5, and the group adds 8 - 2 = 6 to the tie term. A figure without a tie adds
        // 0.
        const double rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2;
        for (std::size_t at = start; at < end; ++at) {
            nowRanks += pooled[at].second ? rank : 0;
        }
        const auto group = static_cast<double>(end - start);
        tieTerm += group * group * group - group;
        ties = ties || end - start > 1;
        start = end;
    }
    const double dm = static_cast<double>(m);
    const double dn = static_cast<double>(n);
    // Subtracting the smallest rank sum possible leaves the number of pairs. Then 1, 2 and now 3,
    // 4 give 3 + 4 - 3 = 4, all four pairs; a tied pair counts one half.
    const double u = nowRanks - dn * (dn + 1) / 2; // pairs with now above then
    ShiftTest test;
    // The exact count assumes distinct figures, and its table grows with m * n, so ties or a
    // larger side go to the approximation.
    if (!ties && m <= 20 && n <= 20) {
        // Both tails include the observed u, hence the u - 1. In the example with U = 4, the lower
        // tail is 1, the upper is 1 - 5/6 = 1/6, and p is 1/3. Doubling can exceed 1, so the
        // result is capped.
        const double lower = ExactLowerTail(m, n, u);
        const double upper = 1 - ExactLowerTail(m, n, u - 1);
        test.pValue = std::min(1.0, 2 * std::min(lower, upper));
    } else {
        const double mean = dm * dn / 2;
        const double total = dm + dn;
        const double variance = dm * dn / 12 * ((total + 1) - tieTerm / (total * (total - 1)));
        // When all figures are equal the tie term cancels the variance, and nothing speaks for a
        // shift. Returning here avoids dividing by zero.
        if (variance <= 0) {
            test.pValue = 1;
        } else {
            // With the continuity correction.
            const double z = std::max(0.0, std::fabs(u - mean) - 0.5) / std::sqrt(variance);
            // erfc(z / sqrt(2)) is the normal distribution's share beyond z on both sides, so z =
            // 1.96 gives about 0.05.
            test.pValue = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
        }
    }
    const auto spread = [](std::span<const std::int64_t> figures) {
        std::vector<double> values(figures.begin(), figures.end());
        // The first median reorders the values, which does not matter as each is then replaced by
        // its distance from it. For 1, 2, 3, 4, 100 the distances have a median of 1, so one
        // outlier hardly moves the spread.
        const double middle = Median(values);
        for (double& value : values) {
            value = std::fabs(value - middle);
        }
        return 1.4826 * Median(values);
    };
    test.thenSpreadNs = spread(then);
    test.nowSpreadNs = spread(now);
    // Each pair takes a double, so the limit holds the list to about 8 MB.
    if (m * n <= 1000000) {
        std::vector<double> differences;
        differences.reserve(m * n);
        for (const std::int64_t later : now) {
            for (const std::int64_t earlier : then) {
                differences.push_back(static_cast<double>(later - earlier));
            }
        }
        test.shiftNs = Median(differences);
    } else {
        // The medians need copies of their own, since Median reorders what it is given.
        std::vector<double> a(then.begin(), then.end());
        std::vector<double> b(now.begin(), now.end());
        test.shiftNs = Median(b) - Median(a);
    }
    return test;
}
