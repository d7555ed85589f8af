// Character sets converted to UTF-8 and Unicode lower case by the system's tables.
#include "platform/system_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using vx::platform::convert_to_utf8;

TEST(SystemText, CharacterSetsConvertToUtf8) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string charset;
        std::optional<std::string> utf8;
    };
    const Case cases[] = {
        {"caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "latin1", "caf\xC3\xA9"},
        {"a\0\xE9\0"s, "UTF-16LE", "a\xC3\xA9"},
        {"\0a\0\xE9"s, "UTF-16BE", "a\xC3\xA9"},
        {"", "UTF-16LE", ""},
        // A byte that does not convert becomes U+FFFD and the rest still converts.
        {"a\xFF"
         "b",
         "UTF-8",
         "a\xEF\xBF\xBD"
         "b"},
        // Past the 4 KiB the conversion writes at a time.
        {std::string(10000, '\xE9'), "iso-8859-1",
         [] {
             std::string out;
             for (int i = 0; i < 10000; ++i)
                 out += "\xC3\xA9";
             return out;
         }()},
        {"abc", "no-such-charset", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert_to_utf8(c.bytes, c.charset), c.utf8) << c.charset << " " << c.bytes;
}

TEST(SystemText, UnicodeLowerCaseTable) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'A', U'a'},           {U'\u00C4', U'\u00E4'}, // Ä
        {U'\u03A3', U'\u03C3'},                         // Σ
        {U'\u0416', U'\u0436'},                         // Ж
        {U'\u00DF', U'\u00DF'},                         // ß has no single lower case
        {U'a', U'a'},           {U'\u4E2D', U'\u4E2D'}, // no case
        {U'7', U'7'},
    };
    for (const auto &[upper, lower] : cases)
        EXPECT_EQ(vx::platform::unicode_lower(upper), lower) << static_cast<std::uint32_t>(upper);
}
