// Semantic version parsing and precedence.
#include "framework/updater_semver.h"

#include <gtest/gtest.h>

using namespace vx::framework::updater;

TEST(UpdaterSemVer, ParsesOnlyStrictVersions) {
    // The last one has a hyphen inside a pre-release part, which is allowed; just the first hyphen
    // separates.
    for (const char *good : {"0.2.4", "1.0.0-rc.1", "1.0.0+build.5", "10.20.30-alpha-1.x+b"})
        EXPECT_TRUE(parse_semver(good)) << good;
    // "1.2.3-01" fails because a numeric pre-release part may not start with zero, "1.2.3 "
    // because the whole text must match.
    for (const char *bad : {"", "0.2", "v0.2.5", "0.2.5.1", "01.2.3", "1.2.3-", "1.2.3-01",
                            "1.2.3-a..b", "1.2.3+", "1.2.x", "1.2.3 ", "-1.2.3"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(UpdaterSemVer, OrdersByPrecedence) {
    // Numeric parts compare as numbers: beta.2 comes before beta.11 and 0.2.5 before 0.10.0, the
    // reverse of text order.
    const char *ascending[] = {"0.2.3",      "0.2.4-alpha",  "0.2.4-alpha.1", "0.2.4-alpha.beta",
                               "0.2.4-beta", "0.2.4-beta.2", "0.2.4-beta.11", "0.2.4-rc.1",
                               "0.2.4",      "0.2.5",        "0.10.0",        "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = *parse_semver(ascending[i]), b = *parse_semver(ascending[i + 1]);
        EXPECT_TRUE(compare_semver(a, b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_semver(b, a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata after the plus sign does not count in precedence.
    EXPECT_TRUE(compare_semver(*parse_semver("0.2.5+a"), *parse_semver("0.2.5+b")) == 0);
}
