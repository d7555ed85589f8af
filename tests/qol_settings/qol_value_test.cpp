// QolValue: from the page's JSON, into INI text, and typed back from INI text by kind.
#include "qol_settings/qol_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vx::qol_settings;
using vx::Json;

namespace {
using I = std::int64_t;
// Used for both directions below: infinity is what an overflowing float text gives, and it has no
// JSON form of its own.
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

// A JSON value takes the first form that fits: bool, 64-bit integer, double, then string. A number
// written with a point or an exponent is a double even when it is whole, so 1e2 gives 100.0 and
// not the integer 100.
TEST(QolValue, JsonFormsAreTriedInOrder) {
    struct Case {
        const char* json;
        QolValue value;
    };
    // 9223372036854775807 is the largest signed 64-bit integer and stays one. The next number up
    // no longer fits and falls through to double, which holds 2^63 exactly.
    for (const auto& [json, value] : std::vector<Case>{
             {"true", true},
             {"false", false},
             {"60", I{60}},
             {"-5", I{-5}},
             {"9223372036854775807", I{9223372036854775807}},
             {"9223372036854775808", 9223372036854775808.0},
             {"2.0", 2.0},
             {"1e2", 100.0},
             {"\"big\"", std::string("big")},
         }) {
        auto read = vx::record::read<QolValue>(Json::parse(json));
        ASSERT_TRUE(read) << json;
        EXPECT_EQ(*read, value) << json;
    }
    // An array is not unwrapped, even around a single number. The error is the same for each shape
    // and does not say what arrived.
    for (const char* json : {"null", "[]", "{}", "[1]"}) {
        auto read = vx::record::read<QolValue>(Json::parse(json));
        ASSERT_FALSE(read) << json;
        EXPECT_EQ(read.error(), "data did not match any variant of untagged enum QolValue");
    }
}

TEST(QolValue, JsonReplyIsThePlainValue) {
    Json values = Json::array();
    for (const QolValue& v :
         std::vector<QolValue>{true, I{60}, 2.5, 1.0, std::string("big"), kInf, std::nan("")})
        values.push_back(vx::record::write(v));
    // JSON has no infinity or NaN, so both become null, and null is refused on reading: these two
    // do not survive a round trip. 1.0 keeps its point and so reads back as a double.
    EXPECT_EQ(values.dump(), R"([true,60,2.5,1.0,"big",null,null])");
}

TEST(QolValue, IniText) {
    struct Case {
        QolValue value;
        const char* text;
    };
    // Doubles keep at least one decimal and are spelled without an exponent, however large or
    // small. Strings go out untouched, outer spaces included.
    for (const auto& [value, text] : std::vector<Case>{
             {true, "1"},
             {false, "0"},
             {I{60}, "60"},
             {I{-5}, "-5"},
             {2.0, "2.0"},
             {1080.0, "1080.0"},
             {-3.0, "-3.0"},
             {1.5, "1.5"},
             {0.1, "0.1"},
             {0.0000001, "0.0000001"},
             {1e21, "1000000000000000000000.0"},
             {std::string("big"), "big"},
             {std::string(" spaced; kept "), " spaced; kept "},
         })
        EXPECT_EQ(qol_value_text(value), text);
}

TEST(QolValue, TypedByKind) {
    struct Case {
        const char* text;
        const char* kind;
        std::optional<QolValue> value;
    };
    // Outer spaces are trimmed before the kind is applied. An int takes one sign and must fit 64
    // bits. For bool only the empty text, 0, no and false are false, in lower case, so "off" and
    // "False" are true. A float out of range becomes infinity or zero instead of being refused. A
    // kind outside these four gives no value.
    std::vector<Case> cases = {
        {"60", "int", I{60}},
        {" +5 ", "int", I{5}},
        {"-5", "int", I{-5}},
        {"-9223372036854775808", "int", I{std::numeric_limits<I>::min()}},
        {"9223372036854775808", "int", std::nullopt},
        {"5.0", "int", std::nullopt},
        {"+-5", "int", std::nullopt},
        {"-", "int", std::nullopt},
        {"", "int", std::nullopt},
        {"1 0", "int", std::nullopt},
        {"", "bool", false},
        {"0", "bool", false},
        {"no", "bool", false},
        {"false", "bool", false},
        {"off", "bool", true},
        {"False", "bool", true},
        {"yes", "bool", true},
        {"1", "bool", true},
        {"60", "float", 60.0},
        {"1.5e3", "float", 1500.0},
        {".5", "float", 0.5},
        {"5.", "float", 5.0},
        {"-2.5E-1", "float", -0.25},
        {"inf", "float", kInf},
        {"-Infinity", "float", -kInf},
        {"1e999", "float", kInf},
        {"1e-999", "float", 0.0},
        {".", "float", std::nullopt},
        {"1e", "float", std::nullopt},
        {"e5", "float", std::nullopt},
        {"0x10", "float", std::nullopt},
        {"nan(1)", "float", std::nullopt},
        {"infinit", "float", std::nullopt},
        {"1 .5", "float", std::nullopt},
        {"  big  ", "string", std::string("big")},
        {"", "string", std::string()},
        {"normal", "enum", std::nullopt},
        {"1", "other", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typed_qol_value(c.text, c.kind), c.value) << c.text << " as " << c.kind;

    // NaN is unequal to itself, so it cannot go through the equality check of the table.
    auto nan = typed_qol_value("NaN", "float");
    ASSERT_TRUE(nan && std::holds_alternative<double>(*nan));
    EXPECT_TRUE(std::isnan(std::get<double>(*nan)));
}

TEST(QolValue, FloatTextsReadAs32BitValues) {
    EXPECT_EQ(parse_f32_text("59.94"), 59.94f);
    EXPECT_EQ(parse_f32_text("+60"), 60.0f);
    // The largest float is about 3.4e38. Beyond it the result is a signed infinity, not a refusal.
    EXPECT_EQ(parse_f32_text("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32_text("-3.5e38"), -std::numeric_limits<float>::infinity());
    // Out of range either way: the digits' own magnitude and the exponent decide which.
    EXPECT_EQ(parse_f32_text("0." + std::string(59, '0') + "1e5"), 0.0f);
    // This is 10^60 times 10^-10, so 10^50 and infinite despite the negative exponent. The text
    // before it is 10^-60 times 10^5, so zero despite the positive one.
    EXPECT_EQ(parse_f32_text("1" + std::string(60, '0') + "e-10"),
              std::numeric_limits<float>::infinity());
    // 10^44 alone would overflow a float, but the exponent brings it down to 10^34, which fits.
    EXPECT_EQ(parse_f32_text("1" + std::string(44, '0') + "e-10"), 1e34f);
    // Negative zero equals 0.0f, so only signbit can show that the sign outlived the underflow.
    auto negative_zero = parse_f32_text("-1e-50");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(*negative_zero == 0.0f && std::signbit(*negative_zero));
    EXPECT_EQ(parse_f32_text("fps"), std::nullopt);
    // Unlike typed_qol_value, this parser does not trim.
    EXPECT_EQ(parse_f32_text(" 60"), std::nullopt);
}
