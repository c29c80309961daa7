// Decoding one UTF-8 sequence, strictly.
#include "utf8.h"

// Decodes UTF-8 one sequence at a time, and uses that to measure text in terminal columns and wrap
// it. Utf8Sequence reports a malformed place as length 0, and Columns then steps over one byte and
// counts one column. Wrapped measures by Columns rather than bytes. Callers must keep the position
// below the text's size, as the terminator would decode as a character.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, unsigned long& code)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned long minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so none
    // of them is taken as a lead.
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
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(index) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Catches what the lead byte alone cannot: E0 80 80 is overlong, F4 90 80 80 is 0x110000.
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

namespace {

bool Wide(unsigned long code)
{
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
        (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
        (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

} // namespace

std::size_t Columns(const std::string& text)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        unsigned long code = 0;
        const std::size_t length = Utf8Sequence(text, at, code);
        // The length is tested first because a failed decode can leave a partial value in the
        // code.
        columns += length > 0 && Wide(code) ? 2 : 1;
        at += length > 0 ? length : 1;
    }
    return columns;
}

namespace {

// Where a quotation opened at `start` ('C:\Program Files\x') ends, just
// after its closing quote, or npos; a quote within a word (don't) is no end.
std::size_t QuotationEnd(const std::string& text, std::size_t start)
{
    for (std::size_t at = text.find('\'', start + 1); at != std::string::npos; at = text.find('\'', at + 1)) {
        if (at + 1 == text.size() || std::string(" :,.;)").find(text[at + 1]) != std::string::npos) {
            return at + 1;
        }
    }
    return std::string::npos;
}

} // namespace

std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent)
{
    std::string wrapped;
    std::string line;
    std::size_t start = 0;
    // The end position itself is allowed, so empty text still gives one empty line; the last word
    // sets start past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // A quoted name with spaces (a path) stays on one line where it fits.
        if (start < text.size() && text[start] == '\'') {
            const std::size_t closed = QuotationEnd(text, start);
            if (closed != std::string::npos && closed > end) {
                // Runs on to the next space so that punctuation after the closing quote stays
                // attached.
                std::size_t through = text.find(' ', closed);
                through = through == std::string::npos ? text.size() : through;
                if (Columns(indent) + Columns(text.substr(start, through - start)) <= width) {
                    end = through;
                }
            }
        }
        const std::string word = text.substr(start, end - start);
        // A line holding nothing but the indent is not flushed, so an overlong word leaves no
        // blank line before it.
        if (!line.empty() && line != indent && Columns(line) + 1 + Columns(word) > width) {
            wrapped += line + "\n";
            line = indent + word;
        } else {
            line += (line.empty() || line == indent ? "" : " ") + word;
        }
        start = end + 1;
    }
    return wrapped + line + "\n";
}
