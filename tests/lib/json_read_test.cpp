// Reading JSON from outside with a nesting limit: deep documents are refused, not parsed into
// values that would overflow the stack when copied, compared or written.
#include "lib/json_read.h"
#include "tests/support/malformed_input.h"

#include <gtest/gtest.h>

using namespace vx;

TEST(JsonNesting, DocumentsDeeperThanTheLimitAreRefusedByEveryReader) {
    // The limit itself still parses and one level more does not, which pins the boundary from both
    // sides. The very deep text adds an object around its 200000 arrays, so the nesting mixes both
    // kinds.
    const std::string limit = vx::testing::deep_array_text(json::kMaxNesting);
    const std::string deeper = vx::testing::deep_array_text(json::kMaxNesting + 1);
    const std::string very_deep = "{\"a\":" + vx::testing::deep_array_text(200000) + "}";
    ASSERT_TRUE(json::parse_strict(limit));
    ASSERT_TRUE(json::parse_limited(limit));
    for (const auto& text : {deeper, very_deep}) {
        EXPECT_EQ(json::parse_strict(text).error(), json::nesting_error());
        EXPECT_EQ(json::parse_limited(text).error(), json::nesting_error());
        // Used directly with the JSON library's parser, the guard reports excess depth by
        // throwing, whereas the two readers above return it as an error.
        EXPECT_THROW(Json::parse(text, json::nesting_guard()), json::NestingTooDeep);
    }
    EXPECT_EQ(json::nesting_error(),
              "recursion limit exceeded: more than 128 nested arrays or objects");
    // Two arrays against a limit of 1: the message quotes the limit passed in, not the default of
    // 128.
    EXPECT_EQ(json::parse_limited("[[1]]", 1).error(),
              "recursion limit exceeded: more than 1 nested arrays or objects");
}

TEST(JsonNesting, TheLimitedParserKeepsTheLastDuplicateAndRefusesTrailingText) {
    // The same text separates the two readers: the limited one lets the later value replace the
    // earlier, the strict one refuses the repeated key.
    EXPECT_EQ(*json::parse_limited(R"({"a":1,"a":2})"), (Json{{"a", 2}}));
    EXPECT_EQ(json::parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
    auto trailing = json::parse_limited("{} x");
    ASSERT_FALSE(trailing);
    // Columns count from 1, so in "{} x" the stray x is at column 4.
    EXPECT_TRUE(trailing.error().starts_with("parse error at line 1, column 4")) << trailing.error();
}

TEST(JsonNesting, ValuesBuiltInMemoryAreMeasuredWithoutRecursion) {
    Json value = 1;
    // Each pass wraps the value in one more array, 300000 levels in the end. Moving it avoids
    // copying the whole nest built so far.
    for (int i = 0; i < 300000; ++i) value = Json::array({std::move(value)});
    EXPECT_TRUE(json::nested_deeper_than(value));
    // Object, array, object, array: four levels, with the empty innermost array counted. It
    // therefore fits a limit of 4 and exceeds 3, while a bare string has no level at all and fits
    // 0.
    Json shallow = {{"a", Json::array({Json::object({{"b", Json::array()}})})}};
    EXPECT_FALSE(json::nested_deeper_than(shallow, 4));
    EXPECT_TRUE(json::nested_deeper_than(shallow, 3));
    EXPECT_FALSE(json::nested_deeper_than(Json("text"), 0));
}

TEST(JsonErrors, ALongTokenOrValueIsQuotedByItsFirst64Characters) {
    const std::string a(100000, 'a');
    // The opening quote belongs to the token, so it and 63 letters fill the 64 characters before
    // the ellipsis.
    const std::string cut = "\"" + std::string(63, 'a') + "\xE2\x80\xA6";
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"[\"" + a,
         "parse error at line 1, column 100003: syntax error while parsing value - invalid "
         "string: missing closing quote; last read: '" +
             cut + "'"},
        {"{} \"" + a,
         "parse error at line 1, column 100005: syntax error while parsing value - invalid "
         "string: missing closing quote; last read: '" +
             cut + "'; expected end of input"},
        {"[1" + std::string(100000, '0') + ".x]",
         "parse error at line 1, column 100004: syntax error while parsing value - invalid "
         "number; expected digit after '.'; last read: '1" +
             std::string(63, '0') + "\xE2\x80\xA6'"},
        {"{\"" + a + "\n\"}",
         "parse error at line 2, column 0: syntax error while parsing object key - invalid "
         "string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '" +
             cut + "'; expected string literal"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(json::parse_limited(c.text).error(), c.error);
        EXPECT_EQ(json::parse_strict(c.text).error(), c.error);
    }
    // Short tokens read as before.
    EXPECT_EQ(json::parse_limited("{\"a\":\"x'; expected").error(),
              "parse error at line 1, column 19: syntax error while parsing value - invalid "
              "string: missing closing quote; last read: '\"x'; expected'");

    // Here the value is cut without its quote, so 64 letters remain, and the line feed at its end
    // falls beyond the cut.
    const std::string value_cut = std::string(64, 'a') + "\xE2\x80\xA6";
    EXPECT_EQ(json::invalid_type(Json(a + "\n"), "u16"),
              "invalid type: string \"" + value_cut + "\", expected u16");
    EXPECT_EQ(json::parse_strict("{\"" + a + "\":1,\"" + a + "\":2}").error(),
              "duplicate field `" + value_cut + "`");
}
