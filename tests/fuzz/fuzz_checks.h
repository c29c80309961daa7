// What every fuzz target checks of text the console twin shows: one line of
// valid UTF-8 with no control character, judged by a real JSON library.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

// Any bytes as printable ASCII: backslash escapes for everything else, so
// that the reason for a failure is shown whatever the input held.
inline std::string ShownBytes(const std::string& text)
{
    std::string shown;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += character;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Stops the fuzzer with the input kept: the check failed.
[[noreturn]] inline void Fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "check failed: %s: \"%s\"\n", what, ShownBytes(text).c_str());
    std::abort();
}

inline bool IsUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump(); // throws on anything that is not UTF-8
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

inline void CheckShowable(const char* what, const std::string& text)
{
    if (!IsUtf8(text)) {
        Fail(what, "not UTF-8");
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // C0 controls and DEL; C1 controls are U+0080..U+009F, "\xC2\x80".."\xC2\x9F".
        const bool c1 = byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) {
            Fail(what, text);
        }
    }
}

// A refusal of a file's text: "line N: reason" for a line the text has (or
// the one after its end), one line of UTF-8 as the program shows it
// (`shown`, the refusal escaped).
inline void CheckRefusal(const std::string& text, const std::string& problem, const std::string& shown)
{
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    std::size_t line = 0;
    std::size_t at = 5;
    if (problem.compare(0, 5, "line ") != 0) {
        Fail("a refusal names no line", problem);
    }
    while (at < problem.size() && problem[at] >= '0' && problem[at] <= '9') {
        line = line * 10 + static_cast<std::size_t>(problem[at++] - '0');
    }
    if (line == 0 || line > lines + 1 || problem.compare(at, 2, ": ") != 0) {
        Fail("a refusal names a line the text does not have", problem + " of " + std::to_string(lines) + " lines");
    }
    if (shown.find('\n') != std::string::npos || !IsUtf8(shown)) {
        Fail("a refusal is not one line of UTF-8", shown);
    }
}
