// The rows of one's own (--sleeps): a list of requests in ms, each with how
// many times to sleep it, read exactly.
#pragma once

#include "recorded_runs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The limits of a list: a request of at most a minute, to the nanosecond;
// at most a thousand million sleeps a row and 64 rows. A row of up to
// KeptSleepsPerRow keeps its sleeps, so at most ten million are kept over
// all rows, runs and mechanisms; a longer row keeps only its tally.
inline constexpr std::int64_t LongestRequestNs = 60000000000;
inline constexpr std::int32_t MostRequestSleeps = 1000000000;
inline constexpr std::size_t MostRequests = 64;
inline constexpr std::int64_t MostKeptSleeps = 10000000;

// "2.67" (ms, at most six decimals) as ns; false for anything else, for 0
// and beyond the longest request.
bool ParseRequestMs(const std::string& text, std::int64_t& requestNs);

// "0.5:2000,2.67:1000" as rows in that order; a row without its count
// ("2.67") has sleeps 0, for --duration to fill. False with the problem for
// an empty list or row, a value out of range, or a request given twice.
bool ParseSleepRequests(const std::string& text, std::vector<SleepRequest>& requests, std::string& problem);

// "90s", "10m", "24h": whole seconds, minutes or hours, from a second to
// a week, as ns; false for anything else.
inline constexpr std::int64_t LongestDurationNs = 7LL * 24 * 3600 * 1000000000;
bool ParseDurationText(const std::string& text, std::int64_t& nanoseconds);

// The list as ParseSleepRequests reads it back.
std::string SleepRequestsText(const std::vector<SleepRequest>& requests);
