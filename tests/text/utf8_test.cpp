// Text for an 80-column terminal: columns counted as a terminal shows them,
// and sentences wrapped at spaces.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, ColumnsAsATerminalShowsThem)
{
    EXPECT_EQ(Columns(""), 0u);
    EXPECT_EQ(Columns("1.000 ms"), 8u);
    EXPECT_EQ(Columns("测试1ms精度:"), 12u); // four wide characters
    EXPECT_EQ(Columns("–"), 1u); // the missing figure's dash
    EXPECT_EQ(Columns("\xff"), 1u); // a byte that is not UTF-8
}

TEST(Utf8Text, WrappedAtSpacesWithinTheWidth)
{
    struct Case {
        std::string text;
        std::size_t width;
        std::string indent;
        std::string expected;
    };
    const Case cases[] = {
        {"short", 80, "", "short\n"},
        {"one two three", 7, "", "one two\nthree\n"},
        {"one two three", 8, "  ", "one two\n  three\n"},
        {"exactly ten", 11, "", "exactly ten\n"},
        {"a verylongwordindeed b", 6, "", "a\nverylongwordindeed\nb\n"},
        {"测试 测试 测试", 10, "", "测试 测试\n测试\n"},
        // A quoted name stays whole where it fits; a word's own quote is none.
        {"cannot write 'C:\\Program Files\\x.csv': denied", 30, "  ",
            "cannot write\n  'C:\\Program Files\\x.csv':\n  denied\n"},
        {"it doesn't fit 'a b c d e f g h i j'", 12, "", "it doesn't\nfit 'a b c d\ne f g h i j'\n"},
        {"the program's file 'a b'", 22, "", "the program's file\n'a b'\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Wrapped(test.text, test.width, test.indent), test.expected) << test.text << " in " << test.width;
    }
    // No line of a long sentence passes 80 columns.
    std::string sentence;
    for (int word = 0; word < 60; ++word) {
        if (word > 0) {
            sentence += ' ';
        }
        sentence.append(static_cast<std::size_t>(word % 7 + 1), 'x');
    }
    const std::string wrapped = Wrapped(sentence, 80, "  ");
    for (std::size_t start = 0; start < wrapped.size();) {
        const std::size_t end = wrapped.find('\n', start);
        EXPECT_LE(end - start, 80u);
        start = end + 1;
    }
}

} // namespace
