// Lists of requests: read and written back.
#include "request_list.h"

#include "figure_text.h"
#include "units.h"
#include "whole_number.h"

#include <algorithm>

// Reads request lists and durations from text into whole nanoseconds, and writes lists back. Each
// list row is cut at its comma and colon, its request read by ParseRequestMs and its count by
// ParseWhole. All arithmetic is on integers, so a decimal request stays exact. The parsers fill
// their result only on success, leaving the caller's value as it was when they return false.
bool ParseRequestMs(const std::string& text, std::int64_t& requestNs)
{
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    std::uint64_t ms = 0;
    std::uint64_t rest = 0;
    // Five digits of ms pass a minute, so nothing here can overflow.
    if (!ParseWhole(whole, 5, 0, static_cast<std::uint64_t>(LongestRequestNs / NanosecondsPerMs), ms) ||
        (point != std::string::npos && !ParseWhole(fraction, 6, 0, 999999, rest))) {
        return false;
    }
    // Scales the fraction to six places: in "2.67" the 67 has two digits and is multiplied by ten
    // four times, giving 670000, and the total is 2670000 ns.
    for (std::size_t digits = fraction.size(); digits < 6; ++digits) {
        rest *= 10;
    }
    const auto nanoseconds = static_cast<std::int64_t>(ms) * NanosecondsPerMs + static_cast<std::int64_t>(rest);
    // The whole part may be exactly at the limit with a fraction on top, as in "60000.000001", so
    // the sum is checked again.
    if (nanoseconds == 0 || nanoseconds > LongestRequestNs) {
        return false;
    }
    requestNs = nanoseconds;
    return true;
}

bool ParseSleepRequests(const std::string& text, std::vector<SleepRequest>& requests, std::string& problem)
{
    std::vector<SleepRequest> parsed;
    std::size_t start = 0;
    // Runs until a row has no comma after it. An empty list or a trailing comma yields an empty
    // row, which is refused.
    for (std::size_t number = 1;; ++number) {
        const std::size_t comma = text.find(',', start);
        const std::string row = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t colon = row.find(':');
        std::int64_t requestNs = 0;
        std::uint64_t sleeps = 0;
        // Without a colon, substr takes the whole row and sleeps stays 0; a written count of 0 is
        // refused, so 0 always means that no count was given.
        if (!ParseRequestMs(row.substr(0, colon), requestNs) ||
            (colon != std::string::npos && !ParseWhole(row.substr(colon + 1), 10, 1, MostRequestSleeps, sleeps))) {
            // A long one is named by its place, the argument being shown already.
            problem =
                (row.size() <= 40 ? "'" + row + "'"
                                  : "row " + std::to_string(number) + " (" + std::to_string(row.size()) + " bytes)") +
                " is not a row: REQUEST_MS:COUNT, such as 2.67:1000, or REQUEST_MS alone with --duration (a "
                "request above 0 and at most " +
                std::to_string(LongestRequestNs / NanosecondsPerMs) + " ms, to six decimals; a count from 1 to " +
                std::to_string(MostRequestSleeps) + ")";
            return false;
        }
        // Compares nanoseconds, not text, so "2.5" and "2.50" count as the same request.
        if (std::any_of(
                parsed.begin(), parsed.end(), [&](const SleepRequest& r) { return r.requestNs == requestNs; })) {
            problem = "the request " + RequestMsText(requestNs) + " ms is listed twice";
            return false;
        }
        // Tested before adding, so row 64 is accepted and row 65 refused.
        if (parsed.size() == MostRequests) {
            problem = "at most " + std::to_string(MostRequests) + " rows";
            return false;
        }
        parsed.push_back({requestNs, static_cast<std::int32_t>(sleeps)});
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    requests = std::move(parsed);
    return true;
}

std::string SleepRequestsText(const std::vector<SleepRequest>& requests)
{
    std::string text;
    for (const SleepRequest& request : requests) {
        text += (text.empty() ? "" : ",") + RequestMsText(request.requestNs) +
            (request.sleeps > 0 ? ":" + std::to_string(request.sleeps) : std::string());
    }
    return text;
}

bool ParseDurationText(const std::string& text, std::int64_t& nanoseconds)
{
    constexpr struct {
        char unit;
        std::int64_t seconds;
    } Units[] = {{'s', 1}, {'m', 60}, {'h', 3600}};
    if (text.size() < 2) {
        return false;
    }
    for (const auto& unit : Units) {
        std::uint64_t count = 0;
        // At most 604800 of the largest unit is about 2.2e18 ns, which fits in 64 bits, so the
        // product can be formed first and compared with the limit after: "168h" passes, "169h"
        // does not.
        if (text.back() == unit.unit && ParseWhole(text.substr(0, text.size() - 1), 6, 1, 604800, count)) {
            const auto ns = static_cast<std::int64_t>(count) * unit.seconds * NanosecondsPerSecond;
            if (ns > LongestDurationNs) {
                return false;
            }
            nanoseconds = ns;
            return true;
        }
    }
    return false;
}
