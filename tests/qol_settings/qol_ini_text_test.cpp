// Line kinds of the quality-of-life INI and the merge that sets one key.
#include "qol_settings/qol_ini.h"
#include "qol_settings/qol_ini_text.h"

#include <gtest/gtest.h>

using namespace vx::qol_settings;

// Checks what single lines mean and how a whole INI text changes when one key is set.
// parse_ini_pair and parse_ini_section are given one line each and must either give the trimmed
// parts or nothing. merge_qol_ini gets a full text, a key and a value, and its result is compared
// byte for byte, so spacing, comments, blank lines and line ends count too. The merge cases build
// on the same line kinds: a header refused by parse_ini_section does not open a section for the
// merge either.
TEST(QolIniLines, PairsAndSectionHeaders) {
    struct Pair {
        const char* line;
        std::optional<std::pair<std::string, std::string>> pair;
    };
    // The first "=" splits the line and the first ";" after it ends the value: "key=a=b;c;d" gives
    // "a=b;c;d", then "a=b". A ";" before the "=" stays in the key. An empty value is a pair, an
    // empty key is not.
    for (const auto& [line, pair] : std::vector<Pair>{
             {"fpsLimit=60", std::pair{"fpsLimit", "60"}},
             {"  fpsLimit = 60 ; FPS cap", std::pair{"fpsLimit", "60"}},
             {"key=a=b;c;d", std::pair{"key", "a=b"}},
             {"key=", std::pair{"key", ""}},
             {"key ; x = 1", std::pair{"key ; x", "1"}},
             {"=5", std::nullopt},
             {"  = 5", std::nullopt},
             {"no equals", std::nullopt},
         }) {
        auto got = parse_ini_pair(line);
        ASSERT_EQ(got.has_value(), pair.has_value()) << line;
        // Both sides may be empty here, as the assertion only demands that they agree, so the
        // result is read only when it holds a pair.
        if (got) {
            EXPECT_EQ(std::pair(std::string(got->key), std::string(got->value)), *pair) << line;
        }
    }
    struct Section {
        const char* line;
        std::optional<std::string> name;
    };
    // The name keeps its case, so matching "[PATCHES]" with "patches" is left to the merge. Text
    // after the bracket or a byte-order mark before it makes the line no header.
    for (const auto& [line, name] : std::vector<Section>{{"[patches]", "patches"},
                                                         {"  [ Patches ]\t", "Patches"},
                                                         {"[]", ""},
                                                         {"[patches] ; main", std::nullopt},
                                                         {"[", std::nullopt},
                                                         {"\xEF\xBB\xBF[patches]", std::nullopt}}) {
        auto got = parse_ini_section(line);
        ASSERT_EQ(got.has_value(), name.has_value()) << line;
        if (got) {
            EXPECT_EQ(*got, *name) << line;
        }
    }
}

TEST(QolIniMerge, ChangingTheDefaultFileTouchesOnlyTheValue) {
    std::string expected(DEFAULT_QOL_INI);
    auto at = expected.find("fpsLimit=60    ;");
    // replace throws when given npos, so a changed default text has to stop the test here.
    ASSERT_NE(at, std::string::npos);
    // The 11 characters are "fpsLimit=60". The new text has 12, and the four spaces before the ";"
    // stay, so the comment moves right by one column and is not realigned.
    expected.replace(at, 11, "fpsLimit=144");
    EXPECT_EQ(merge_qol_ini(DEFAULT_QOL_INI, "fpsLimit", "144"), expected);
}

TEST(QolIniMerge, Cases) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string key;
        std::string value;
        std::string expected;
    };
    // A key already in any patches section is changed in place. A new key goes after the last
    // non-blank line of those sections, or, if they hold only blanks, after the blanks. Without
    // such a section one is added at the end, behind a blank line unless the text is empty or
    // already ends in a blank line.
    std::vector<Case> cases = {
        {"no patches section", "a=1\n", "fpsLimit", "90", "a=1\n\n[patches]\nfpsLimit=90\n"},
        {"empty file", "", "fpsLimit", "90", "[patches]\nfpsLimit=90"},
        {"blank-only section before another", "[patches]\n\n\n[other]\nx=1\n", "fpsLimit", "90",
         "[patches]\n\n\nfpsLimit=90\n[other]\nx=1\n"},
        {"key only in the second patches section",
         "[patches]\na=1\n[other]\nfpsLimit=5\n[PATCHES]\nfpsLimit=30\n", "fpsLimit", "60",
         "[patches]\na=1\n[other]\nfpsLimit=5\n[PATCHES]\nfpsLimit=60\n"},
        {"new key after the last content of the patches sections",
         "[patches]\na=1\n[other]\nb=2\n[patches]\nc=3\n\n[tail]\n", "viewDistance", "1",
         "[patches]\na=1\n[other]\nb=2\n[patches]\nc=3\nviewDistance=1\n\n[tail]\n"},
        {"spacing, case and comment kept", "[patches]\r\n  FPSLIMIT = 30 ; mine\r\n", "fpsLimit",
         "60", "[patches]\r\n  FPSLIMIT = 60 ; mine\r\n"},
        {"tabs around the value", "[patches]\nfpsLimit=\t30\t;c\n", "fpsLimit", "60",
         "[patches]\nfpsLimit=\t60\t;c\n"},
        {"empty value", "[patches]\nfpsLimit=\n", "fpsLimit", "60", "[patches]\nfpsLimit=60\n"},
        {"only the first matching line", "[patches]\nfpsLimit=1\nfpslimit=2\n", "fpsLimit", "9",
         "[patches]\nfpsLimit=9\nfpslimit=2\n"},
        {"mixed line ends become CR LF", "[patches]\r\nfpsLimit=30\na=1\n", "fpsLimit", "60",
         "[patches]\r\nfpsLimit=60\r\na=1\r\n"},
        {"no final line end stays so", "[patches]\nfpsLimit=30", "fpsLimit", "60",
         "[patches]\nfpsLimit=60"},
        {"final CR LF kept", "[patches]\r\nfpsLimit=30\r\n", "fpsLimit", "60",
         "[patches]\r\nfpsLimit=60\r\n"},
        {"appended to an open section without content", "; top\n[patches]\n", "fpsLimit", "9",
         "; top\n[patches]\nfpsLimit=9\n"},
        {"a comment counts as content", "[patches]\n; note\n\n[other]\n", "fpsLimit", "9",
         "[patches]\n; note\nfpsLimit=9\n\n[other]\n"},
        {"outside lines are not looked at", "fpsLimit=1\n[other]\nfpsLimit=2\n[patches]\na=1\n",
         "fpsLimit", "9", "fpsLimit=1\n[other]\nfpsLimit=2\n[patches]\na=1\nfpsLimit=9\n"},
        {"a header with a comment is no header", "[patches] ; main\nfpsLimit=1\n", "fpsLimit", "9",
         "[patches] ; main\nfpsLimit=1\n\n[patches]\nfpsLimit=9\n"},
        {"no blank line after a blank last line", "a=1\n   \n", "fpsLimit", "9",
         "a=1\n   \n[patches]\nfpsLimit=9\n"},
        {"a byte-order mark hides the first header", "\xEF\xBB\xBF[patches]\r\nfpsLimit=30\r\n",
         "fpsLimit", "60",
         "\xEF\xBB\xBF[patches]\r\nfpsLimit=30\r\n\r\n[patches]\r\nfpsLimit=60\r\n"},
        {"a byte-order mark before a comment", "\xEF\xBB\xBF; c\r\n[patches]\r\nfpsLimit=30\r\n",
         "fpsLimit", "60", "\xEF\xBB\xBF; c\r\n[patches]\r\nfpsLimit=60\r\n"},
        {"a lone CR at the end is part of the value's blanks", "[patches]\nfpsLimit=30\r",
         "fpsLimit", "60", "[patches]\nfpsLimit=60\r"},
    };
    // The case name is printed on failure, and the loop goes on, so one run shows every failing
    // case.
    for (const auto& c : cases)
        EXPECT_EQ(merge_qol_ini(c.old_text, c.key, c.value), c.expected) << c.name;
}
