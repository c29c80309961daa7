// UTF-8 to UTF-16 for the Win32 window.
#include "utf16.h"

#include <windows.h>

std::wstring Widen(const std::string& utf8)
{
    // MultiByteToWideChar rejects a zero length as an error.
    if (utf8.empty()) {
        return {};
    }
    // Without a buffer this call only measures, terminator excluded: "Sleep精度", 11 bytes, gives 7.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}
