// The number text from any double: a well-formed positional number in the
// format asked for, and the same value as 15 significant digits give.
#include "fuzz_checks.h"
#include "number_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(double value, const NumberFormat& format)
{
    const std::string text = FormatAverage(value, format);
    if (!std::isfinite(value)) {
        return;
    }
    // -?digits[separator digits], with a leading zero unless the format drops it.
    std::string plain;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        plain += '-';
        ++at;
    }
    std::size_t whole = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++whole) {
        plain += text[at];
    }
    std::size_t fraction = 0;
    if (text.compare(at, format.decimalSeparator.size(), format.decimalSeparator) == 0 && at < text.size()) {
        at += format.decimalSeparator.size();
        plain += '.';
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fraction) {
            plain += text[at];
        }
        if (fraction == 0 || text.back() == '0') {
            Fail("a separator without digits after it, or a trailing zero", text);
        }
    }
    if (at != text.size() || (whole == 0 && fraction == 0) || (whole == 0 && format.leadingZero)) {
        Fail("not a positional number", text);
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.15g", value);
    if (std::strtod(plain.c_str(), nullptr) != std::strtod(expected, nullptr)) {
        Fail("not the value to 15 significant digits", text + " for " + expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double value = 0;
    std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
    Check(value, NumberFormat{});
    Check(value, NumberFormat{",", false});
    Check(value, NumberFormat{"\xD9\xAB", true}); // the Arabic decimal separator, two bytes
    return 0;
}
