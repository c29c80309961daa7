// The system's text for an error code, for every failure the Windows builds
// report.
#include "system_error.h"

#include "utf16.h"

#include <windows.h>

std::string SystemErrorText(std::uint32_t code)
{
    std::string text = "system error " + std::to_string(code);
    wchar_t message[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
        sizeof message / sizeof message[0], nullptr);
    while (
        length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ')) {
        --length;
    }
    // The text stands inside the program's own sentences, which end them.
    if (length > 0 && message[length - 1] == L'.') {
        --length;
    }
    if (length > 0) {
        text += ": " + Narrow(std::wstring(message, length));
    }
    return text;
}
