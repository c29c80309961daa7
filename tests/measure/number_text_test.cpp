// The text of an average: digits, rounding, separators, the user's locale.
#include "number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatAverage, GeneralFormatWithFifteenDigits)
{
    const NumberFormat dot;
    struct Case {
        double value;
        const char* text;
    };
    // Fifteen significant digits, not decimals: 1000/3 keeps twelve after the point, while 2/3
    // keeps fifteen because its leading zero does not count. 123456789012345678 rounds at the
    // fifteenth digit to 123456789012346 and is filled up with three zeros. Neither very small nor
    // very large values may turn to exponent notation, and negative zero loses its sign.
    const Case cases[] = {
        {15.625, "15.625"},
        {50.0, "50"},
        {5.86, "5.86"},
        {1016 / 1000.0, "1.016"},
        {0.0, "0"},
        {10.0, "10"},
        {100.0, "100"},
        {1000.0 / 3.0, "333.333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {1.0000000000000002, "1"},
        {0.00001, "0.00001"},
        {123456789012345678.0, "123456789012346000"},
        {1e15, "1000000000000000"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatAverage(c.value, dot), c.text) << "value " << c.value;
    }
}

TEST(FormatAverage, FollowsTheLocaleSeparatorAndLeadingZero)
{
    struct Case {
        double value;
        NumberFormat format;
        const char* text;
    };
    // Without the leading zero 0.5 becomes ".5", but a plain 0 keeps its only digit and 1.5 is
    // untouched. The separator is a string, as one like "٫" takes more than one byte in UTF-8.
    const Case cases[] = {
        {15.625, {",", true}, "15,625"},
        {50.0, {",", true}, "50"},
        {0.5, {".", true}, "0.5"},
        {0.5, {".", false}, ".5"},
        {0.5, {",", false}, ",5"},
        {1.5, {".", false}, "1.5"},
        {0.0, {".", false}, "0"},
        {2.25, {"٫", true}, "2٫25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatAverage(c.value, c.format), c.text) << c.value << " with '" << c.format.decimalSeparator << "'";
    }
}

TEST(UserNumberFormat, GivesANonEmptySeparator)
{
    // The separator depends on the environment the test runs in, so only its presence can be
    // checked here.
    EXPECT_FALSE(UserNumberFormat().decimalSeparator.empty());
}

// Run with the environment set to a German locale (see CMakeLists.txt).
TEST(UserNumberFormatInGermanLocale, UsesTheDecimalComma)
{
    const NumberFormat format = UserNumberFormat();
    EXPECT_EQ(format.decimalSeparator, ",");
    EXPECT_TRUE(format.leadingZero);
    EXPECT_EQ(FormatAverage(15.625, format), "15,625");
}

} // namespace
