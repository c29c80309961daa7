// The system's text for an error code, for every failure the Windows builds
// report.
#include "system_error.h"

#include <windows.h>

std::string SystemErrorText(std::uint32_t code)
{
    std::string text = "system error " + std::to_string(code);
    wchar_t message[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
        sizeof message / sizeof message[0], nullptr);
    // System messages usually end in a full stop and CR LF; the line end goes so that callers can
    // put the text inside a sentence.
    while (
        length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) {
        return text;
    }
    // Three bytes for each of the 512 UTF-16 units: a lone unit needs at most three in UTF-8 and a
    // surrogate pair four, so the conversion cannot run out of room.
    char utf8[1536];
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), utf8, sizeof utf8, nullptr, nullptr);
    if (bytes > 0) {
        text += ": ";
        text.append(utf8, static_cast<std::size_t>(bytes));
    }
    return text;
}
