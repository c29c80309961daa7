// The one JSON writer: numbers and strings as JSON reads them, and the
// layout of nested values.
#include "json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Json, NumbersAndStringsAreValidJson)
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

TEST(Json, FlatContainersOnOneLineNestedOnesAMemberPerLine)
{
    Json document = JsonObject({{"count", JsonInteger(3)}, {"name", JsonText("a \"b\"")}, {"none", Json{}}});
    EXPECT_EQ(WriteJson(document), "{\"count\": 3, \"name\": \"a \\\"b\\\"\", \"none\": null}\n");

    JsonAdd(document, "rows", JsonArray({JsonObject({{"p50_ms", JsonMs(1063000.0)}}), JsonArray()}));
    JsonAdd(document, "empty", JsonObject());
    JsonAdd(document, "missing", JsonMs(std::optional<std::int64_t>{}));
    EXPECT_EQ(WriteJson(document),
        "{\n"
        "  \"count\": 3,\n"
        "  \"name\": \"a \\\"b\\\"\",\n"
        "  \"none\": null,\n"
        "  \"rows\": [\n"
        "    {\"p50_ms\": 1.063},\n"
        "    []\n"
        "  ],\n"
        "  \"empty\": {},\n"
        "  \"missing\": null\n"
        "}\n");
    // Keys are escaped like any string.
    EXPECT_EQ(WriteJson(JsonObject({{"a\nb", JsonBool(false)}})), "{\"a\\u000ab\": false}\n");
}

} // namespace
