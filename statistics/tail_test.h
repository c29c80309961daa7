// Whether one side's tail is longer than another's, told by counting the
// sleeps beyond a length rather than by blocks: a few sleeps delayed by
// milliseconds lengthen the p99 while most blocks of 100 hold none of them
// (and those sit below the other side's, a busy CPU having no idle state to
// leave), so a rank test over blocks cannot see them.
//
// The p99 lateness (p99 - request) of the side tested must be at least
// TailFactor times the reference's (at least the floor each); then the
// sleeps beyond a length are counted on both sides: TailFactor times the
// reference's lateness past the request, or half the tested side's own
// lateness where that is longer, so that a reference whose own tail is long
// in a few places (a CPU among many) does not hide a tail longer still. The
// counts are compared by Fisher's exact test, one-sided (more beyond on the
// side tested).
#pragma once

#include "sleep_statistics.h"

#include <cstdint>
#include <optional>
#include <span>

inline constexpr double TailFactor = 2;
// The fewest sleeps a side that support a p99 by nearest rank.
inline constexpr std::uint64_t TailSleeps = 100;

// The method as reports name it.
inline constexpr const char* TailMethod =
    "sleeps beyond twice the reference's p99 lateness (or half the tested side's), Fisher's exact test, one-sided";

struct TailTest {
    std::int64_t beyondNs = 0; // the length counted beyond
    std::uint64_t referenceBeyond = 0;
    std::uint64_t referenceCount = 0;
    std::uint64_t beyond = 0;
    std::uint64_t count = 0;
    double pValue = 1;
    // The tested side's p99 lateness is TailFactor times the reference's.
    bool longer = false;
};

// How many sleeps took longer than `ns`.
std::uint64_t SleepsBeyond(const SleepDistribution& distribution, std::int64_t ns);

// P(at least `beyond` of `count`) when `beyond + referenceBeyond` sleeps
// beyond are drawn at random from both sides together (the hypergeometric
// upper tail).
double FisherUpperTail(
    std::uint64_t beyond, std::uint64_t count, std::uint64_t referenceBeyond, std::uint64_t referenceCount);

// `tested` against the `reference` distributions taken together, whose p99
// lateness is `referenceLatenessNs` (one side's own, or the middle of
// several); null where the tested side or the reference cannot support a
// p99 (TailSleeps).
std::optional<TailTest> TestTail(const SleepDistribution& tested, std::span<const SleepDistribution* const> reference,
    std::int64_t referenceLatenessNs, std::int64_t requestNs, std::int64_t floorNs);
