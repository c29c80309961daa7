// Figures as the reports print them.
#include "figure_text.h"

#include <gtest/gtest.h>

namespace {

// Runs figures through Fixed and MsText and compares the printed text: a minus sign stays only
// where a nonzero digit is left after rounding.
TEST(FigureText, RoundsWithoutASignTheDecimalsDoNotHold)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {-0.0003, 3, "0.000"},
        {-0.0, 3, "0.000"},
        {-0.0004, 0, "0"},
        {-0.0005, 3, "-0.001"},
        {-1.2, 1, "-1.2"},
        {-10.04, 1, "-10.0"},
        {0.0004, 3, "0.000"},
        {1234.5678, 2, "1234.57"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fixed(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
    }
    // MsText takes nanoseconds: -1500 is -0.0015 ms, printed as -0.002.
    EXPECT_EQ(MsText(-300.0), "0.000");
    EXPECT_EQ(MsText(-1500.0), "-0.002");
}

} // namespace
