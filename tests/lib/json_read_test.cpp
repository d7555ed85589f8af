// Reading JSON from outside with a nesting limit: deep documents are refused, not parsed into
// values that would overflow the stack when copied, compared or written.
#include "lib/json_read.h"
#include "tests/support/malformed_input.h"

#include <gtest/gtest.h>

using namespace vx;

TEST(JsonNesting, DocumentsDeeperThanTheLimitAreRefusedByEveryReader) {
    const std::string limit = vx::testing::deep_array_text(json::kMaxNesting);
    const std::string deeper = vx::testing::deep_array_text(json::kMaxNesting + 1);
    const std::string very_deep = "{\"a\":" + vx::testing::deep_array_text(200000) + "}";
    ASSERT_TRUE(json::parse_strict(limit));
    ASSERT_TRUE(json::parse_limited(limit));
    for (const auto& text : {deeper, very_deep}) {
        EXPECT_EQ(json::parse_strict(text).error(), json::nesting_error());
        EXPECT_EQ(json::parse_limited(text).error(), json::nesting_error());
        EXPECT_THROW(Json::parse(text, json::nesting_guard()), json::NestingTooDeep);
    }
    EXPECT_EQ(json::nesting_error(),
              "recursion limit exceeded: more than 128 nested arrays or objects");
    EXPECT_EQ(json::parse_limited("[[1]]", 1).error(),
              "recursion limit exceeded: more than 1 nested arrays or objects");
}

TEST(JsonNesting, TheLimitedParserKeepsTheLastDuplicateAndRefusesTrailingText) {
    EXPECT_EQ(*json::parse_limited(R"({"a":1,"a":2})"), (Json{{"a", 2}}));
    EXPECT_EQ(json::parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
    auto trailing = json::parse_limited("{} x");
    ASSERT_FALSE(trailing);
    EXPECT_TRUE(trailing.error().starts_with("parse error at line 1, column 4")) << trailing.error();
}

TEST(JsonNesting, ValuesBuiltInMemoryAreMeasuredWithoutRecursion) {
    Json value = 1;
    for (int i = 0; i < 300000; ++i) value = Json::array({std::move(value)});
    EXPECT_TRUE(json::nested_deeper_than(value));
    Json shallow = {{"a", Json::array({Json::object({{"b", Json::array()}})})}};
    EXPECT_FALSE(json::nested_deeper_than(shallow, 4));
    EXPECT_TRUE(json::nested_deeper_than(shallow, 3));
    EXPECT_FALSE(json::nested_deeper_than(Json("text"), 0));
}
