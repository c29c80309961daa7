// The user's number format on Windows: the locale's decimal separator and
// leading-zero rule.
#include "number_text.h"

#include "utf16.h"

#include <windows.h>

NumberFormat UserNumberFormat()
{
    NumberFormat format;
    wchar_t separator[8];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1) {
        format.decimalSeparator = Narrow(separator);
    }
    wchar_t leadingZero[4];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILZERO, leadingZero, 4) > 1) {
        format.leadingZero = leadingZero[0] != L'0';
    }
    return format;
}
