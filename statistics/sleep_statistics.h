// Statistics of single sleeps, timed with the fine clock: order statistics
// by nearest rank from the sorted raw samples (or a tally's buckets), the mean and the sample
// standard deviation, the sleeps that ended early, and a histogram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

struct SleepStatistics {
    std::size_t count = 0;
    std::int64_t minNs = 0;
    std::int64_t maxNs = 0;
    // Null where the count cannot support the percentile (see NearestRank).
    std::optional<std::int64_t> p50Ns;
    std::optional<std::int64_t> p90Ns;
    std::optional<std::int64_t> p99Ns;
    std::optional<std::int64_t> p999Ns; // p99.9, from 1000 sleeps
    double meanNs = 0;
    std::optional<double> stddevNs; // with n - 1; null below two samples
    std::size_t early = 0; // sleeps shorter than their request
};

inline constexpr const char* PercentileMethod = "nearest-rank";

// How late a sleep ended, in 1-2-5 steps from 5 µs to 1 s: the bounds a
// fleet's histograms of lateness share, counted exactly as sleeps are
// tallied. Never changed once published.
inline constexpr std::int64_t LatenessBoundsNs[] = {5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000,
    5000000, 10000000, 20000000, 50000000, 100000000, 200000000, 500000000, 1000000000};
inline constexpr std::size_t LatenessBounds = std::size(LatenessBoundsNs);

// A row's every sleep counted without being kept, so that memory does not
// grow with a run's length: the count, the extremes, the mean and variance
// (Welford) and the early ones exactly; the order statistics to the
// buckets' precision. The buckets are log-linear: 1 µs wide below 1.024 ms,
// then 1024 to each doubling, so no bucket is wider than 1 µs or 1/1024 of
// its start (under 0.1 %), whichever is coarser.
struct SleepTally {
    std::vector<std::uint64_t> buckets; // grown to the highest bucket used
    std::uint64_t count = 0;
    std::int64_t minNs = 0;
    std::int64_t maxNs = 0;
    double meanNs = 0;
    double squaredDeviationsNs = 0; // the sum of squared deviations from the mean
    std::uint64_t early = 0;
    // Of the sleeps that did not end early: their lateness summed, and how
    // many fall at or below each bound of LatenessBoundsNs and above the
    // one before (beyond the last: the count less these and the early).
    std::int64_t latenessSumNs = 0;
    std::array<std::uint64_t, LatenessBounds> lateAtMost{};
};

inline constexpr std::int64_t TallyUnitNs = 1000;
inline constexpr int TallySubBucketBits = 10;
// The precision of a figure read from the buckets: each is the middle of
// its bucket, so within half a bucket of the true value.
inline constexpr const char* TallyPrecisionText = "within 0.5 µs or 0.05 %, whichever is coarser";

std::size_t TallyBucket(std::int64_t ns); // a negative sleep counts in the first bucket
std::int64_t TallyBucketStartNs(std::size_t bucket);
std::int64_t TallyBucketEndNs(std::size_t bucket); // the next one's start
std::int64_t TallyBucketMiddleNs(std::size_t bucket);
void Tally(SleepTally& tally, std::int64_t ns, std::int64_t requestNs, std::uint64_t count = 1);
void MergeTally(SleepTally& into, const SleepTally& from);

// A row's sleeps in the order they came, in at most TimelineBins bins of
// `sleepsPerBin` sleeps each (the last may hold fewer), each bin its
// shortest and longest: spikes show over time however long the row, in
// fixed memory. When the bins are full, neighbours merge and a bin holds
// twice as many.
struct TimelineBin {
    std::int64_t shortestNs;
    std::int64_t longestNs;
    std::uint64_t sleeps;
};
struct SleepTimeline {
    std::uint64_t sleepsPerBin = 1;
    std::vector<TimelineBin> bins;
};
inline constexpr std::size_t TimelineBins = 1024;
void AddToTimeline(SleepTimeline& timeline, std::int64_t ns);

// What a row's figures are read from: every sleep sorted while the row keeps
// them (`exact`), else the tally alone. The tally counts every sleep either
// way, so rows kept and not kept can be pooled.
struct SleepDistribution {
    bool exact = true;
    std::vector<std::int64_t> sortedNs; // exact only
    SleepTally tally;
};

// The sleep at rank `rank` (1-based, at most the count): exact, or the
// middle of the bucket holding it, within the extremes (which are exact).
std::int64_t SleepAtRank(const SleepDistribution& distribution, std::uint64_t rank);
// How many sleeps took at most `ns` (from the buckets: those whose middle
// is at most `ns`).
std::uint64_t SleepsAtMost(const SleepDistribution& distribution, std::int64_t ns);
// The same for each of `boundsNs` (ascending), in one pass over the sleeps.
std::vector<std::uint64_t> SleepsAtMost(const SleepDistribution& distribution, std::span<const std::int64_t> boundsNs);
std::uint64_t SleepCount(const SleepDistribution& distribution);
// How far the sleeps that ran past `requestNs` ran past it, summed, in ns.
double LatenessNs(const SleepDistribution& distribution, std::int64_t requestNs);
// The figure that stands for a bucket's sleeps: its middle, within the
// tally's extremes.
std::int64_t TallyBucketFigure(const SleepTally& tally, std::size_t bucket);

// Calls visit(ns, count) for the sleeps in ascending order: each one where
// they are kept, else each bucket's figure with its count.
template <typename Visit>
void VisitSleeps(const SleepDistribution& distribution, const Visit& visit)
{
    if (distribution.exact) {
        for (const std::int64_t ns : distribution.sortedNs) {
            visit(ns, std::uint64_t{1});
        }
        return;
    }
    const SleepTally& tally = distribution.tally;
    for (std::size_t bucket = 0; bucket < tally.buckets.size(); ++bucket) {
        if (tally.buckets[bucket] > 0) {
            visit(TallyBucketFigure(tally, bucket), tally.buckets[bucket]);
        }
    }
}

// The p-th percentile (0 < p < 100) of sorted samples: the sample at rank
// ceil(p / 100 * n), 1-based. Null unless n >= 100 / (100 - p), the fewest
// samples for which that rank lies below the maximum (p99 needs 100).
std::optional<std::int64_t> NearestRank(std::span<const std::int64_t> sorted, int percent);

// A distribution-free 95 % confidence interval for the p-th percentile of
// sorted samples: the samples at ranks n·q ∓ 1.96·sqrt(n·q·(1 − q)), q = p / 100,
// clamped to 1 … n. Null for no samples.
struct RankInterval {
    std::int64_t lowNs;
    std::int64_t highNs;
};
std::optional<RankInterval> PercentileInterval(std::span<const std::int64_t> sorted, int percent);
std::optional<RankInterval> PercentileInterval(const SleepDistribution& distribution, int percent);
std::optional<std::int64_t> NearestRank(const SleepDistribution& distribution, int percent);

// Of the samples in any order; all zero for none.
SleepStatistics DescribeSleeps(std::span<const std::int64_t> samplesNs, std::int64_t requestNs);
SleepStatistics DescribeSleeps(const SleepDistribution& distribution, std::int64_t requestNs);

struct SleepHistogram {
    std::int64_t widthNs = 0;
    std::int64_t firstStartNs = 0; // a multiple of the width
    std::vector<std::size_t> counts; // bucket i starts at firstStartNs + i * widthNs
    std::size_t overflow = 0; // past the last bucket
    std::size_t total = 0;
};

// Buckets of `widthNs` aligned to multiples of it, from the one holding the
// shortest sample, at most `maxBuckets`; what lies beyond is overflow, and
// no empty bucket stands right before it.
SleepHistogram MakeHistogram(std::span<const std::int64_t> samplesNs, std::int64_t widthNs, std::size_t maxBuckets);
// From the tally, each of its buckets counts where its middle falls.
SleepHistogram MakeHistogram(const SleepDistribution& distribution, std::int64_t widthNs, std::size_t maxBuckets);

// How many buckets a report's histogram shows.
inline constexpr std::size_t HistogramBuckets = 12;

// Two samples of figures (a row's blocks then and now) compared by the
// Mann-Whitney U test, two-sided: exact for at most 20 a side without ties,
// else by the normal approximation with the correction for ties; and the
// shift now − then by the Hodges-Lehmann estimate (the median of every
// difference now − then; over a million pairs, the medians' difference);
// and each side's spread, its median absolute deviation scaled to a
// standard deviation (× 1.4826). Null where a side has no figure.
struct ShiftTest {
    double pValue = 1;
    double shiftNs = 0;
    double thenSpreadNs = 0;
    double nowSpreadNs = 0;
};
std::optional<ShiftTest> TestShift(std::span<const std::int64_t> then, std::span<const std::int64_t> now);
