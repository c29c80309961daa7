// The user's number format on Linux: LC_NUMERIC's decimal separator.
#include "number_text.h"

#include <langinfo.h>
#include <locale.h>

NumberFormat UserNumberFormat()
{
    // The environment's LC_NUMERIC, read without switching the process locale.
    NumberFormat format;
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) {
        return format; // an unknown locale name in the environment means "C"
    }
    const char* separator = nl_langinfo_l(RADIXCHAR, user);
    if (separator != nullptr && *separator != '\0') {
        format.decimalSeparator = separator;
    }
    freelocale(user);
    return format;
}
