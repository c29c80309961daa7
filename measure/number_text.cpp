// The average as text: 15 significant digits, positional, in a given format.
#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SignificantDigits = 15;

} // namespace

std::string FormatAverage(double value, const NumberFormat& format)
{
    // Infinities and NaN must leave here: their printf text has no 'e' for the digit loop below to
    // stop at.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    }
    std::string text;
    // Negative zero fails the second test, so it comes out as a plain "0".
    if (std::signbit(value) && value != 0.0) {
        text += '-';
        value = -value;
    }
    if (value == 0.0) {
        return "0";
    }

    // "%.14e" rounds to exactly 15 significant digits: d.dddddddddddddde±x.
    char scientific[40];
    std::snprintf(scientific, sizeof scientific, "%.*e", SignificantDigits - 1, value);
    std::string digits;
    const char* cursor = scientific;
    // Keeping digits alone drops the radix character, whichever one the C locale makes snprintf
    // write.
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor >= '0' && *cursor <= '9') {
            digits += *cursor;
        }
    }
    const int exponent = std::atoi(cursor + 1);

    // Place the decimal point `exponent + 1` digits into the digit string.
    std::string integerPart;
    std::string fraction;
    const int pointAt = exponent + 1;
    // For 0.05 the exponent is -2 and pointAt -1, so one zero goes before the digits.
    if (pointAt <= 0) {
        fraction = std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
    } else if (pointAt >= static_cast<int>(digits.size())) {
        // For 1e20 pointAt is 21, so six zeros follow the 15 digits.
        integerPart = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    } else {
        integerPart = digits.substr(0, static_cast<std::size_t>(pointAt));
        fraction = digits.substr(static_cast<std::size_t>(pointAt));
    }
    // Only the fraction is trimmed; zeros in integerPart carry the magnitude, as in 100.
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }

    if (integerPart.empty() && (format.leadingZero || fraction.empty())) {
        integerPart.push_back('0');
    }
    text += integerPart;
    if (!fraction.empty()) {
        text += format.decimalSeparator;
        text += fraction;
    }
    return text;
}
