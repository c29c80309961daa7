// Whole numbers from text.
#include "whole_number.h"

// Reads an unsigned decimal number, refusing signs, spaces and empty text; leading zeros count
// towards the digit limit.
bool ParseWhole(
    const std::string& text, std::size_t maxDigits, std::uint64_t minimum, std::uint64_t maximum, std::uint64_t& parsed)
{
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    std::uint64_t number = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        // Cannot overflow while maxDigits is at most 19.
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (number < minimum || number > maximum) {
        return false;
    }
    parsed = number;
    return true;
}
