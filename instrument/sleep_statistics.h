// Statistics of single sleeps, timed with the fine clock: order statistics
// by nearest rank from the sorted raw samples, the mean and the sample
// standard deviation, the sleeps that ended early, and a histogram.
#pragma once

#include "clocks.h"

#include <cstddef>
#include <cstdint>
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
    double meanNs = 0;
    std::optional<double> stddevNs; // with n - 1; null below two samples
    std::size_t early = 0; // sleeps shorter than their request
};

inline constexpr const char* PercentileMethod = "nearest-rank";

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

// Of the samples in any order; all zero for none.
SleepStatistics DescribeSleeps(std::span<const std::int64_t> samplesNs, std::int64_t requestNs);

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

// The histogram's bucket: the timer's current interval where the platform
// reports it, else a fixed 25 µs; and how many buckets a report shows.
std::int64_t HistogramWidthNs(const TimerState& timer);
inline constexpr std::size_t HistogramBuckets = 12;
