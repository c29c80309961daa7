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
