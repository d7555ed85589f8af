// The record layer and the strict JSON readers.
#include "lib/json_read.h"
#include "lib/record.h"
#include "verifier/verify_report.h"

#include <gtest/gtest.h>

using vx::Json;
namespace record = vx::record;

namespace {

// Exercises the JSON record layer with two small structs and the real VerifyReport. A Traits
// specialization ties keys to members and gives a rule for a missing key, and both reading and
// writing work from that list. Its order matters: arrays are matched to it by position, and keys
// are written in it. Error texts are compared whole, so their wording is part of what callers can
// rely on.
struct Sample {
    std::string name;
    std::optional<std::uint32_t> count;
    float ratio = 1.5f;
    bool flag = true;
};

// Pairs an optional that may vanish from the output with a plain number that must be present.
struct Sparse {
    std::optional<std::string> note;
    std::uint32_t count = 0;
};

} // namespace

// Has to come before the first use of Sample with the record functions, as a specialization may
// not follow an implicit instantiation. Fields without a rule differ by type: a missing name is an
// error, a missing count reads as none.
template <>
struct vx::record::Traits<Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto fields =
        std::make_tuple(field("name", &Sample::name), field("count", &Sample::count),
                        field("ratio", &Sample::ratio, Missing::Default),
                        field("flag", &Sample::flag, Missing::Default));
};

template <>
struct vx::record::Traits<Sparse> {
    static constexpr std::string_view name = "Sparse";
    static constexpr auto fields = std::make_tuple(field("note", &Sparse::note, Missing::Omitted),
                                                   field("count", &Sparse::count));
};

TEST(Record, ReadsObjectsByKeyWithEachFieldsMissingRule) {
    // The unknown key is skipped together with its array value.
    auto s = record::from_text<Sample>(R"({"name":"a","extra":[1]})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->name, "a");
    EXPECT_EQ(s->count, std::nullopt);
    EXPECT_FLOAT_EQ(s->ratio, 1.5f);
    EXPECT_TRUE(s->flag);
    EXPECT_EQ(record::from_text<Sample>(R"({"count":1})").error(), "missing field `name`");
}

TEST(Record, ReadsArraysByPosition) {
    // The fourth element is absent, which is allowed because flag has a default.
    auto s = record::from_text<Sample>(R"(["a", 3, 2.0])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->count, 3u);
    EXPECT_FLOAT_EQ(s->ratio, 2.0f);
    // The array form is stricter than the object form: count may be missing as a key, but not as a
    // position.
    EXPECT_EQ(record::from_text<Sample>(R"(["a"])").error(),
              "invalid length 1, expected struct Sample with 4 elements");
    EXPECT_EQ(record::from_text<Sample>(R"(["a",1,2,true,5])").error(),
              "invalid length 5, expected fewer elements in array");
}

TEST(Record, RefusesBadTextShapesAndValues) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Numbers are not converted to fit: 30.0 is refused although it is whole, and 4294967296 is
    // one more than a u32 can hold.
    for (const auto& c : std::vector<Case>{
             {R"("x")", "invalid type: string \"x\", expected struct Sample"},
             {R"({"name":"a","name":"b"})", "duplicate field `name`"},
             {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
             {R"({"name":"a","count":30.0})", "invalid type: floating point `30.0`, expected u32"},
             {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
             {R"({"name":null})", "invalid type: null, expected a string"},
             // Members are read in input order: a bad value is reported before a missing field.
             {R"({"count":"x"})", "invalid type: string \"x\", expected u32"},
             {R"({"flag":1,"name":2})", "invalid type: integer `1`, expected a boolean"},
         }) {
        auto s = record::from_text<Sample>(c.text);
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
    // Text after a complete value makes the whole input invalid.
    EXPECT_FALSE(record::from_text<Sample>(R"({"name":"a"} x)"));
}

TEST(Record, WritesKeysInDeclarationOrderWithNullsAndFloatForms) {
    // The nearest float to 59.94 is about 59.9399986, so printing it as a double would show the
    // long form. The writer has to use the shortest text that gives the same float.
    Sample s{"a", std::nullopt, 59.94f, false};
    EXPECT_EQ(record::to_compact_text(s), R"({"name":"a","count":null,"ratio":59.94,"flag":false})");
    // A whole number keeps its ".0", so it still reads as a floating point value.
    s.ratio = 1600.0f;
    EXPECT_EQ(record::to_pretty_text(s),
              "{\n  \"name\": \"a\",\n  \"count\": null,\n  \"ratio\": 1600.0,\n  \"flag\": false\n}");
}

TEST(Record, AnOmittedFieldLeavesItsKeyOutOnlyWhenItHoldsNone) {
    EXPECT_EQ(record::to_compact_text(Sparse{std::nullopt, 2}), R"({"count":2})");
    // An empty string is a value, so its key is written.
    EXPECT_EQ(record::to_compact_text(Sparse{"", 2}), R"({"note":"","count":2})");
    auto back = record::from_text<Sparse>(R"({"count":2})");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->note, std::nullopt);
    // An omittable field still counts as a position, hence 2 elements.
    EXPECT_EQ(record::from_text<Sparse>(R"([])").error(),
              "invalid length 0, expected struct Sparse with 2 elements");
}

TEST(Record, VerifyReportRoundTripsAndNamesItsShape) {
    // The corrupt entry has no actual hash, and that is written as null rather than left out.
    vx::verifier::VerifyReport report{"LIVE", "1.0", 3, 1, {"a"}, {{"b", "x", std::nullopt}}, {}, 12};
    auto text = record::to_compact_text(report);
    EXPECT_EQ(text, R"({"channel":"LIVE","version":"1.0","totalFiles":3,"okFiles":1,"missingFiles":["a"],)"
                    R"("corruptFiles":[{"path":"b","expectedHash":"x","actualHash":null}],"extraFiles":[],"durationMs":12})");
    EXPECT_EQ(record::from_text<vx::verifier::VerifyReport>(text).value(), report);
    EXPECT_EQ(record::from_text<vx::verifier::VerifyReport>("[]").error(),
              "invalid length 0, expected struct VerifyReport with 8 elements");
}

TEST(JsonText, FloatTextsAreShortestAndPlain) {
    EXPECT_EQ(vx::json::f32_text(59.94f), "59.94");
    EXPECT_EQ(vx::json::f32_text(2.0f), "2.0");
    // Small values are written out in decimals, without an exponent.
    EXPECT_EQ(vx::json::f32_text(0.0000001f), "0.0000001");
    EXPECT_EQ(vx::json::f64_text(0.1), "0.1");
}
