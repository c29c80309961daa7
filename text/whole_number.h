// A whole number from text, as every reader of the console twin takes one:
// decimal digits only, at most `maxDigits` of them (so that no overflow can
// happen), within [minimum, maximum].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool ParseWhole(const std::string& text, std::size_t maxDigits, std::uint64_t minimum, std::uint64_t maximum,
    std::uint64_t& parsed);
