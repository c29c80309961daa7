// The units the console twin counts in, each conversion written once.
#pragma once

#include <cstdint>

inline constexpr std::int64_t NanosecondsPerMs = 1000000;
inline constexpr std::int64_t NanosecondsPerSecond = 1000000000;
// Windows states its timer interval in units of 100 ns.
inline constexpr std::int64_t HundredNsPerMs = 10000;
inline constexpr std::int64_t HundredNsPerSecond = 10000000;
