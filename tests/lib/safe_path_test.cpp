// The shared check of relative paths from manifests and reports.
#include "lib/safe_path.h"

#include <gtest/gtest.h>

using vx::is_safe_relative_path;
using vx::join_install_path;

// Checks the shared rule for relative paths on both sides: the predicate that judges a path, and
// the join that gives no result for the refused ones.
TEST(SafePath, RefusesEveryWayOutOfTheFolder) {
    // The last entry needs an explicit length, since a view made from the bare literal would end
    // at the NUL.
    const std::string_view refused[] = {
        "",
        "/etc/passwd",
        "\\Windows\\x.dll",
        "C:\\x.dll",
        "c:x.dll",
        "C:/x",
        "..",
        "../x.dll",
        "a/../../x",
        "a\\..\\..\\x",
        "a/..",
        "data/..\\x",
        "a:b",
        std::string_view("a\0b", 3),
    };
    for (auto path : refused) {
        EXPECT_FALSE(is_safe_relative_path(path)) << path;
        EXPECT_FALSE(join_install_path("/games/live", path)) << path;
    }
}

TEST(SafePath, AcceptsOrdinaryRelativePaths) {
    // Two dots are refused as a whole segment, not as part of a name. A colon after one leading
    // letter looks like a drive, so "a:b" is refused and "ab:c" passes.
    const std::string_view accepted[] = {"DAZAvo.exe", "Data/a.pak", "a/b/c.txt",   "..a", "a..",
                                         "a/..b/c",    "./x",        "Data\\a.pak", "ab:c"};
    for (auto path : accepted)
        EXPECT_TRUE(is_safe_relative_path(path)) << path;
}

TEST(SafePath, JoinStaysUnderTheBaseAndTreatsBackslashAsSeparator) {
    EXPECT_EQ(*join_install_path("/games/live", "Data/a.pak"),
              std::filesystem::path("/games/live/Data/a.pak"));
    // On Linux a backslash is an ordinary name character, so the join itself must turn it into a
    // separator.
    EXPECT_EQ(*join_install_path("/games/live", "Data\\a.pak"),
              std::filesystem::path("/games/live/Data/a.pak"));
}
