// The text of an average, and the user's number format it follows.
#pragma once

#include <string>

// How the user's locale writes a decimal number.
struct NumberFormat {
    std::string decimalSeparator = "."; // UTF-8
    bool leadingZero = true; // "0.5" rather than ".5"
};

// The locale of the user, read anew on each call (platform-specific).
NumberFormat UserNumberFormat();

// A double in the general format with 15 significant digits, always written
// positionally: trailing zeros and a bare separator dropped, no sign for
// non-negative values, no digit grouping.
std::string FormatAverage(double value, const NumberFormat& format);
