// Zone-mark removal: one file, and a folder walked without following links.
#include "motw/motw.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace vx::motw;
using vx::testing::LogCapture;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Sets extended attributes on real files, runs the removal over them, and checks which attributes,
// counts and log lines remain. On Linux the mark is a pair of user.xdg attributes that hold where
// a file came from. The tests go from one file to a folder walk, and then to inputs where there is
// nothing to remove or where a walk might not end. Tests that depend on setting a mark skip
// themselves where the file system refuses user attributes.
constexpr const char *kMotwLog = "vx_launcher_lib::motw";

// Stores the text without its closing NUL. Flag 0 creates the attribute or replaces an existing
// one. A false result is what tells a test to skip.
bool mark(const fs::path &file, const char *attribute = "user.xdg.origin.url") {
    const char url[] = "https://files.example/x";
    return ::setxattr(file.c_str(), attribute, url, sizeof url - 1, 0) == 0;
}

bool has_attribute(const fs::path &file, const char *attribute) {
    // A size of 0 asks for the length alone, so no buffer is needed; an absent attribute gives -1.
    return ::getxattr(file.c_str(), attribute, nullptr, 0) >= 0;
}

} // namespace

TEST(ZoneMark, StripsTheMarkOfOneFileAndLeavesItsContent) {
    TempDir dir;
    write_file(dir / "game.dll", "payload");
    // A colon is an ordinary name character here, so this is a separate file and not a stream of
    // game.dll.
    write_file(dir / "game.dll:Zone.Identifier", "[ZoneTransfer]");
    if (!mark(dir / "game.dll"))
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_TRUE(mark(dir / "game.dll", "user.xdg.referrer.url"));
    // An attribute that is no part of the mark must survive the removal.
    ASSERT_TRUE(::setxattr((dir / "game.dll").c_str(), "user.other", "k", 1, 0) == 0);

    LogCapture logs;
    EXPECT_TRUE(strip_zone_identifier(dir / "game.dll"));
    EXPECT_FALSE(has_attribute(dir / "game.dll", "user.xdg.origin.url"));
    EXPECT_FALSE(has_attribute(dir / "game.dll", "user.xdg.referrer.url"));
    EXPECT_TRUE(has_attribute(dir / "game.dll", "user.other"));
    EXPECT_EQ(read_file(dir / "game.dll"), "payload");
    EXPECT_EQ(read_file(dir / "game.dll:Zone.Identifier"), "[ZoneTransfer]")
        << "a sibling file is not the mark";
    // Two attributes are removed, yet one line is logged for the file.
    EXPECT_EQ(logs.of(kMotwLog), (std::vector<std::string>{"DEBUG Stripped Zone.Identifier from " +
                                                          (dir / "game.dll").string()}));

    // The mark is already gone, so a second call reports that it removed nothing.
    EXPECT_FALSE(strip_zone_identifier(dir / "game.dll"));
    EXPECT_FALSE(strip_zone_identifier(dir / "missing.dll"));
    EXPECT_EQ(logs.of(kMotwLog).size(), 1u) << "no mark, nothing logged";
}

TEST(ZoneMark, WalkCountsRegularFilesAndSkipsLinks) {
    TempDir dir;
    auto root = dir / "install";
    write_file(root / "a.exe", "a");
    write_file(root / "b.dll", "b");
    write_file(root / "c.txt", "c");
    write_file(root / "sub/d.pak", "d");
    write_file(root / "sub/e.pak", "e");
    write_file(dir / "elsewhere/f.pak", "f");
    if (!mark(root / "b.dll"))
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_TRUE(mark(dir / "elsewhere/f.pak"));
    fs::create_directory_symlink(dir / "elsewhere", root / "linked-folder");
    fs::create_symlink(dir / "elsewhere/f.pak", root / "linked-file.pak");

    std::uint64_t visited = 0, unblocked = 0;
    strip_zone_identifiers_recursive(root, visited, unblocked);
    // The five are a.exe, b.dll, c.txt and the two files in sub. Neither link is counted, nor the
    // file behind them.
    EXPECT_EQ(visited, 5u);
    EXPECT_EQ(unblocked, 1u);
    EXPECT_TRUE(has_attribute(dir / "elsewhere/f.pak", "user.xdg.origin.url"))
        << "links are never followed";

    // The first walk cleared b.dll, so the single hit in the next one must come from the
    // subfolder.
    ASSERT_TRUE(mark(root / "sub/d.pak"));
    LogCapture logs;
    unblock_dir_recursive(root);
    auto lines = logs.of(kMotwLog);
    ASSERT_FALSE(lines.empty());
    // Lines for single files may come earlier, so the summary is looked for at the end.
    EXPECT_EQ(lines.back(),
              "INFO unblock_dir_recursive(" + root.string() + "): visited 5 files, unblocked 1");
}

TEST(ZoneMark, MissingFolderIsLeftAloneSilently) {
    TempDir dir;
    LogCapture logs;
    // This entry point says nothing about a missing folder, while the walk called directly below
    // logs one debug line.
    unblock_dir_recursive(dir / "no-such-folder");
    EXPECT_TRUE(logs.of(kMotwLog).empty());
    std::uint64_t visited = 0, unblocked = 0;
    strip_zone_identifiers_recursive(dir / "no-such-folder", visited, unblocked);
    EXPECT_EQ(visited, 0u);
    ASSERT_EQ(logs.of(kMotwLog).size(), 1u);
    EXPECT_TRUE(logs.of(kMotwLog)[0].starts_with("DEBUG read_dir(" +
                                                (dir / "no-such-folder").string() + ") failed: "));
}

TEST(ZoneMark, FileSystemWithoutUserAttributesReportsNoMark) {
    // /proc offers no user attributes: nothing can be removed there.
    EXPECT_FALSE(strip_zone_identifier("/proc/self/status"));
}

// A folder path that ends in NUL once named the folder without it to the system while every path
// built from it kept the NUL, so the walk met the same folder again and again until the stack
// overflowed. Links back up the tree are not followed either.
TEST(ZoneMark, TheWalkEndsWhateverTheFolderOrItsPathHolds) {
    TempDir dir;
    auto root = dir / "install";
    write_file(root / "sub/a.pak", "a");
    // The target is relative to the link's own folder, so this leads back to root, as the absolute
    // link below does. Following either would reach a.pak again and again.
    std::filesystem::create_directory_symlink("..", root / "sub/up");
    std::filesystem::create_directory_symlink(root, root / "sub/self");

    std::uint64_t visited = 0, unblocked = 0;
    strip_zone_identifiers_recursive(root, visited, unblocked);
    EXPECT_EQ(visited, 1u);

    visited = 0;
    // The string keeps the added NUL, but a system call stops reading at it and would see the
    // plain root. A count of 0 shows that the walk did not enter it.
    strip_zone_identifiers_recursive(root.string() + '\0', visited, unblocked);
    EXPECT_EQ(visited, 0u);
    LogCapture logs;
    unblock_dir_recursive(root.string() + '\0');
    // Not even a summary line is written for such a path.
    EXPECT_TRUE(logs.of(kMotwLog).empty());
}
