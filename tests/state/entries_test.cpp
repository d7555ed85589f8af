// Window size, installed-manifest and launcher-state download-session entries.
#include "state/entries.h"
#include "state/local_state.h"

#include <gtest/gtest.h>

using namespace vx::state;
namespace record = vx::record;
using vx::Json;

// Whole and fractional numbers both become doubles, so 1600 is written back as 1600.0 and the
// output text need not match the input. The unknown member "depth" is dropped without an error.
TEST(WindowSize, ReadsNumbersOfEitherKindAndWritesThemAsFloats) {
    auto size = record::from_text<WindowSize>(R"({"width":1600,"height":900,"depth":3})");
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, (WindowSize{1600.0, 900.0}));
    EXPECT_EQ(record::to_compact_text(*size), R"({"width":1600.0,"height":900.0})");

    // The array form is positional: width first, then height.
    auto array = record::from_text<WindowSize>("[1280.5, 720]");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*array, (WindowSize{1280.5, 720.0}));

    // Reading does no range check, so a zero or negative size passes through as it stands.
    auto odd = record::from_text<WindowSize>(R"({"width":0,"height":-12.25})");
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(record::to_compact_text(*odd), R"({"width":0.0,"height":-12.25})");
}

TEST(StateEntries, RefusalsNameTheProblem) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Too few elements names the struct and its size, while too many gives a different text.
    // Member names are case-sensitive: "Width" counts as an unknown member, which leaves `width`
    // missing. Digits inside a string are not converted to a number.
    const std::vector<Case> window_cases = {
        {"[1280]", "invalid length 1, expected struct WindowSize with 2 elements"},
        {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
        {R"({"height":900})", "missing field `width`"},
        {R"({"Width":1600,"height":900})", "missing field `width`"},
        {R"({"width":"1600","height":900})", R"(invalid type: string "1600", expected f64)"},
        {R"({"width":null,"height":900})", "invalid type: null, expected f64"},
        {R"("1600x900")", R"(invalid type: string "1600x900", expected struct WindowSize)"},
    };
    for (const auto& c : window_cases) {
        auto read = record::from_text<WindowSize>(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
    // Null is not the same as missing: it is refused for its type. A member given twice is refused
    // even when both values are equal.
    const std::vector<Case> manifest_cases = {
        {R"({"version":"1.0","buildId":"b"})", "missing field `manifestHash`"},
        {R"({"version":"1","buildId":"b","manifestHash":null})", "invalid type: null, expected a string"},
        {R"({"version":"1","version":"1","buildId":"b","manifestHash":""})", "duplicate field `version`"},
        {R"(["1","b"])", "invalid length 2, expected struct InstalledManifestInfo with 3 elements"},
    };
    for (const auto& c : manifest_cases) {
        auto read = record::from_text<InstalledManifestInfo>(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
    // A bad list element fails the whole session, and the message names the element's value but
    // not its position.
    const std::vector<Case> session_cases = {
        {R"({"channel":"LIVE","targetVersion":"2","completedChunks":["a",1]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"channel":"LIVE","targetVersion":"2","completedChunks":"a"})",
         R"(invalid type: string "a", expected a sequence)"},
        {R"(["LIVE","2"])", "invalid length 2, expected struct DownloadSession with 3 elements"},
        {"7", "invalid type: integer `7`, expected struct DownloadSession"},
    };
    for (const auto& c : session_cases) {
        auto read = record::from_text<DownloadSession>(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

TEST(StateEntries, TextsAndListsAreKeptAsTheyAre) {
    // Empty texts are valid values. Three of them, read by position, equal a default record.
    auto info = record::from_text<InstalledManifestInfo>(R"(["","",""])");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, InstalledManifestInfo{});

    auto empty = record::from_text<DownloadSession>(R"({"channel":"TC","targetVersion":"3","completedChunks":[]})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(record::to_compact_text(*empty), R"({"channel":"TC","targetVersion":"3","completedChunks":[]})");

    // The chunk list is neither sorted nor stripped of duplicates: b, a, b must come back as b, a,
    // b.
    DownloadSession repeated{"LIVE", "2.0", {"b", "a", "b"}};
    // The pretty form indents by two spaces, puts each list element on its own line and ends
    // without a line break.
    EXPECT_EQ(record::to_pretty_text(repeated),
              "{\n  \"channel\": \"LIVE\",\n  \"targetVersion\": \"2.0\",\n  \"completedChunks\": [\n"
              "    \"b\",\n    \"a\",\n    \"b\"\n  ]\n}");
    EXPECT_EQ(record::from_text<DownloadSession>(record::to_pretty_text(repeated)).value(), repeated);
}

TEST(StateEntries, AMalformedEntryFailsTheWholeState) {
    // Defaults fill in missing members of the state itself, but they do not reach into a manifest
    // entry. One entry without its hash therefore refuses the whole state, the good install path
    // included, and the message does not tell which channel was at fault.
    auto state = record::from_text<LocalState>(
        R"({"installPaths":{"LIVE":"/games"},"installedManifests":{"LIVE":{"version":"1","buildId":"b"}}})");
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(), "missing field `manifestHash`");
}
