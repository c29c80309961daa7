// The console twin's report: JSON numbers and strings.
#include "report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleReport, JsonNumbersAndStringsAreValidJson)
{
    EXPECT_EQ(JsonNumber(1.0625), "1.0625");
    EXPECT_EQ(JsonNumber(50.0), "50");
    EXPECT_EQ(JsonNumber(0.5), "0.5"); // never ".5", whatever the locale says
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\u000ad\\u0001\"");
    EXPECT_EQ(JsonString("测试"), "\"测试\"");
    // What is not UTF-8 becomes U+FFFD, so the document stays JSON text.
    EXPECT_EQ(JsonString("bad\xff\xe4\xb8"), "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""); // a surrogate
}

} // namespace
