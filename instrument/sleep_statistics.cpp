// Order statistics, moments and the histogram of single sleeps.
#include "sleep_statistics.h"

#include <algorithm>
#include <cmath>

// Turns raw sleep times into percentiles, mean, deviation and a histogram, all in integer
// nanoseconds except the mean and deviation. NearestRank and PercentileInterval index straight
// into their input, so it must already be sorted; DescribeSleeps sorts a copy for that, and
// MakeHistogram takes any order. HistogramWidthNs picks a bucket width suited to the timer. The
// functions share no state.
std::optional<std::int64_t> NearestRank(std::span<const std::int64_t> sorted, int percent)
{
    const std::size_t n = sorted.size();
    // n * (100 - p) >= 100, in integers.
    if (n == 0 || percent <= 0 || percent >= 100 || n * static_cast<std::size_t>(100 - percent) < 100) {
        return std::nullopt;
    }
    // Adding 99 before dividing rounds up. For p50 of 5 samples, (250 + 99) / 100 = 3, the middle
    // one, at index 2. For p99 of 100 samples the rank is 99, one below the maximum; with 99
    // samples the test above has already returned null.
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100; // ceil(p n / 100)
    return sorted[rank - 1];
}

SleepStatistics DescribeSleeps(std::span<const std::int64_t> samplesNs, std::int64_t requestNs)
{
    SleepStatistics statistics;
    statistics.count = samplesNs.size();
    if (samplesNs.empty()) {
        return statistics;
    }
    std::vector<std::int64_t> sorted(samplesNs.begin(), samplesNs.end());
    std::sort(sorted.begin(), sorted.end());
    statistics.minNs = sorted.front();
    statistics.maxNs = sorted.back();
    statistics.p50Ns = NearestRank(sorted, 50);
    statistics.p90Ns = NearestRank(sorted, 90);
    statistics.p99Ns = NearestRank(sorted, 99);

    // Two passes: the deviations are small against the values themselves.
    double sum = 0;
    for (const std::int64_t sample : sorted) {
        sum += static_cast<double>(sample);
        // Strictly shorter: a sleep of exactly the requested length is not early.
        statistics.early += sample < requestNs ? 1 : 0;
    }
    const double n = static_cast<double>(sorted.size());
    statistics.meanNs = sum / n;
    // With one sample n - 1 would be 0, so the deviation stays null. Samples 1 and 3 have mean 2
    // and squares 2, giving sqrt(2 / 1).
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

SleepHistogram MakeHistogram(std::span<const std::int64_t> samplesNs, std::int64_t widthNs, std::size_t maxBuckets)
{
    SleepHistogram histogram;
    histogram.widthNs = widthNs;
    histogram.total = samplesNs.size();
    // A width of 0 would divide by zero below. Everything is counted as overflow instead, so the
    // counts and the overflow still add up to the total.
    if (samplesNs.empty() || widthNs <= 0 || maxBuckets == 0) {
        histogram.overflow = samplesNs.size();
        return histogram;
    }
    const std::int64_t shortest = *std::min_element(samplesNs.begin(), samplesNs.end());
    const std::int64_t longest = *std::max_element(samplesNs.begin(), samplesNs.end());
    // Floor division, so a negative sample (a clock gone backwards) has a bucket too.
    const std::int64_t first = shortest >= 0 ? shortest / widthNs : -((-shortest + widthNs - 1) / widthNs);
    histogram.firstStartNs = first * widthNs;
    const auto needed = static_cast<std::size_t>((longest - histogram.firstStartNs) / widthNs) + 1;
    histogram.counts.assign(std::min(needed, maxBuckets), 0);
    for (const std::int64_t sample : samplesNs) {
        // No sample lies before firstStartNs, so the difference is never negative and the cast
        // keeps its value.
        const auto bucket = static_cast<std::size_t>((sample - histogram.firstStartNs) / widthNs);
        if (bucket < histogram.counts.size()) {
            ++histogram.counts[bucket];
        } else {
            ++histogram.overflow;
        }
    }
    // Empty buckets before the overflow only stretch the picture; the
    // overflow then starts where the last sample in range ends.
    while (histogram.overflow > 0 && !histogram.counts.empty() && histogram.counts.back() == 0) {
        histogram.counts.pop_back();
    }
    return histogram;
}

std::optional<RankInterval> PercentileInterval(std::span<const std::int64_t> sorted, int percent)
{
    if (sorted.empty()) {
        return std::nullopt;
    }
    const double n = static_cast<double>(sorted.size());
    const double q = percent / 100.0;
    // Percent must lie within 0 to 100, or this is the root of a negative number. For p50 of 100
    // samples half is 9.8, so the ranks are floor(40.2) = 40 and ceil(59.8) = 60.
    const double half = 1.96 * std::sqrt(n * q * (1 - q));
    const double low = std::clamp(std::floor(n * q - half), 1.0, n);
    // Near the top the upper rank can pass n: p99 of 100 samples gives 101, clamped to the
    // maximum.
    const double high = std::clamp(std::ceil(n * q + half), 1.0, n);
    return RankInterval{sorted[static_cast<std::size_t>(low) - 1], sorted[static_cast<std::size_t>(high) - 1]};
}

std::int64_t HistogramWidthNs(const TimerState& timer)
{
    constexpr std::int64_t FixedBucketNs = 25000;
    // The interval counts units of 100 ns, so 156250 becomes 15625000 ns. A reported 0 takes the
    // fixed width, as MakeHistogram would put every sample in the overflow for it.
    if (timer.kind == TimerState::Kind::Interval && timer.current100ns && *timer.current100ns > 0) {
        return static_cast<std::int64_t>(*timer.current100ns) * 100;
    }
    return FixedBucketNs;
}
