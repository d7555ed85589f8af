// Channel words mapped to channel tags.
#include "commands/channel.h"

#include <gtest/gtest.h>

using vx::commands::normalize_channel;

// Runs normalize_channel() over a table of words and the tags they must give, an empty optional
// standing for a refused word. Letter case does not matter for the accepted words, but nothing is
// trimmed: "live" is taken and " live" is not.
TEST(NormalizeChannel, WordsAndTags) {
    struct Case {
        const char* word;
        std::optional<std::string> tag;
    };
    // The last word has a non-ASCII letter in place of the E and must not pass for "test".
    for (const auto& [word, tag] : std::vector<Case>{{"Test", "TC"},
                                                     {"TESTCENTER", "TC"},
                                                     {"tc", "TC"},
                                                     {"Dev", "DEV"},
                                                     {"LIVE", "LIVE"},
                                                     {"live", "LIVE"},
                                                     {" live", std::nullopt},
                                                     {"test center", std::nullopt},
                                                     {"staging", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"T\xC3\x89ST", std::nullopt}})
        EXPECT_EQ(normalize_channel(word), tag) << word;
}
