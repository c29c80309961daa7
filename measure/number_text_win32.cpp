// The user's number format on Windows: the locale's decimal separator and
// leading-zero rule.
#include "number_text.h"

#include <windows.h>

NumberFormat UserNumberFormat()
{
    NumberFormat format;
    wchar_t separator[8];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1) {
        char utf8[32];
        const int length = WideCharToMultiByte(CP_UTF8, 0, separator, -1, utf8, sizeof utf8, nullptr, nullptr);
        if (length > 1) {
            format.decimalSeparator = utf8;
        }
    }
    wchar_t leadingZero[4];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILZERO, leadingZero, 4) > 1) {
        format.leadingZero = leadingZero[0] != L'0';
    }
    return format;
}
