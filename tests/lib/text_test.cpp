// UTF-8 checking, Unicode white-space trimming and line splitting.
#include "lib/text.h"

#include <gtest/gtest.h>

using namespace vx::text;

TEST(Text, Utf8Validity) {
    for (std::string_view ok :
         {"", "plain", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF"})
        EXPECT_TRUE(is_valid_utf8(ok)) << ok;
    for (std::string_view bad : {"\xFF", "\xC3", "\xC3\x28", "\xC0\xAF", "\xE0\x80\xAF",
                                 "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string_view in, out;
    };
    for (auto [in, out] : std::vector<Case>{
             {" \t\r\n\v\fa b\t ", "a b"},
             {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
             {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
             {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"}, // a byte-order mark is not white space
             {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // nor is a zero-width space
             {"x\xA0", "x\xA0"},                  // a stray byte is kept
             {"   ", ""},
         })
        EXPECT_EQ(trim(in), out) << in;
}

TEST(Text, SplitsLinesAtLfWithOneCrBelongingToTheEnding) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_lines(""), V{});
    EXPECT_EQ(split_lines("\n"), V{""});
    EXPECT_EQ(split_lines("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(split_lines("a\r\r\nb"), (V{"a\r", "b"}));
    EXPECT_EQ(split_lines("a\n\nb\r"), (V{"a", "", "b\r"}));
}

TEST(Text, ExcerptKeepsAShortPrefixOfALongValue) {
    const std::string a64(64, 'a');
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {a64, a64},
        {a64 + "b", a64 + "\xE2\x80\xA6"},
        {std::string(63, 'a') + "\xC3\xA9", std::string(63, 'a') + "\xC3\xA9"}, // 64 characters
        {std::string(63, 'a') + "\xC3\xA9z", std::string(63, 'a') + "\xC3\xA9\xE2\x80\xA6"},
        {std::string(63, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         std::string(63, 'a') + "\xF0\x9F\x98\x80\xE2\x80\xA6"},
        // A byte that begins no character counts as one, and is never cut into.
        {std::string(70, '\xFF'), std::string(64, '\xFF') + "\xE2\x80\xA6"},
        {std::string(10 * 1024 * 1024, 'x'), std::string(64, 'x') + "\xE2\x80\xA6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(excerpt(c.in), c.out) << c.in.substr(0, 80);
    EXPECT_EQ(excerpt("abcd", 3), "abc\xE2\x80\xA6");
    EXPECT_EQ(excerpt("abc", 3), "abc");
}
