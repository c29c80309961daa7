// Decoding one UTF-8 sequence, strictly.
#include "utf8.h"

// Takes the length and first bits from the lead byte, adds six bits from each following byte, then
// checks the finished code point. `at` must be below `text.size()`. `code` may already be changed
// when 0 is returned.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, unsigned long& code)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned long minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t index = at + 1; index < at + length; ++index) {
        if ((byte(index) & 0xC0u) != 0x80u) {
            return 0;
        }
        // For E2 82 AC, `code` goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(index) & 0x3Fu);
    }
    // E0 80 80 passes the loop but gives 0, below its minimum of 0x800.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}
