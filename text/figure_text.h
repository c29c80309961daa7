// Figures as people read them, the same in every sentence and table: a
// duration in ms with three decimals, a timer setting, a row's name.
#pragma once

#include "clocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A number with `decimals` places, C-locale point.
std::string Fixed(double value, int decimals);
// Nanoseconds as milliseconds with three decimals ("1.063"), and the mark
// of a figure the count cannot support, one column wide.
std::string MsText(double nanoseconds);
inline constexpr const char* MissingFigure = "–";
std::string MsText(const std::optional<std::int64_t>& nanoseconds);
// A timer interval given in 100 ns units, as "0.500 ms".
std::string IntervalText(std::uint32_t hundredNs);
// "interval 1.000 ms", "slack 50000 ns", or the setting unknown.
std::string TimerSetting(const TimerState& timer);
// A request in ms, exact and without trailing zeros: "2.67", "1".
std::string RequestMsText(std::int64_t requestNs);
// "2.67 ms", and "5 ms row".
std::string RequestText(std::int64_t requestNs);
std::string RowName(std::int64_t requestNs);
// Names as a sentence lists them: "waitable and high-resolution", "a, b and c".
std::string Listed(const std::vector<std::string>& names);
// Right-aligned in `width` columns, the missing figure's mark as one.
std::string RightAligned(const std::string& text, std::size_t width);
