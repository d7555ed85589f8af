// Whole-file replacement through a temporary file and a rename.
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using vx::platform::replace_file_contents;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;

// Tells a replacement from a rewrite by looking at the old contents through a second hard link,
// and checks that the mode carries over.
TEST(ReplaceFileContents, ReplacesTheFileWithANewOneAndLeavesNothingElse) {
    TempDir dir;
    auto file = dir / "user.cfg";
    write_file(file, "old lines\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // A second name for the old file: an in-place rewrite would change what it shows.
    fs::create_hard_link(file, dir / "old-link");

    ASSERT_TRUE(replace_file_contents(file, "new lines\r\n"));
    EXPECT_EQ(read_file(file), "new lines\r\n");
    // The rename moves only the name user.cfg to the new file; the other name still leads to the
    // old one.
    EXPECT_EQ(read_file(dir / "old-link"), "old lines\r\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The full listing would also show a temporary file left behind.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"old-link", "user.cfg"}));

    // A target that does not exist yet is created, and empty contents still give a file.
    ASSERT_TRUE(replace_file_contents(dir / "fresh.cfg", ""));
    EXPECT_TRUE(fs::is_regular_file(dir / "fresh.cfg"));
    EXPECT_EQ(fs::file_size(dir / "fresh.cfg"), 0u);
}

TEST(ReplaceFileContents, ALinkedFileIsReplacedAndTheLinkKept) {
    TempDir dir;
    write_file(dir / "shared" / "user.cfg", "shared lines\r\n");
    fs::create_directories(dir / "Live");
    fs::create_symlink(dir / "shared" / "user.cfg", dir / "Live" / "user.cfg");
    // Renaming over the link itself would leave a regular file in Live and the old lines in
    // shared. The target has to be resolved first and replaced where it lies.
    ASSERT_TRUE(replace_file_contents(dir / "Live" / "user.cfg", "new\r\n"));
    EXPECT_TRUE(fs::is_symlink(dir / "Live" / "user.cfg"));
    EXPECT_EQ(read_file(dir / "shared" / "user.cfg"), "new\r\n");
    // Both folders are listed, since a temporary file could have been left beside the link or
    // beside its target.
    EXPECT_EQ(names_in(dir / "shared"), (std::vector<std::string>{"user.cfg"}));
    EXPECT_EQ(names_in(dir / "Live"), (std::vector<std::string>{"user.cfg"}));
}

TEST(ReplaceFileContents, FailuresNameTheSystemErrorAndLeaveNoTemporaryFile) {
    TempDir dir;
    // The parent folder is not created on the way; its absence is the error.
    auto missing = replace_file_contents(dir / "no-such-folder" / "options.cfg", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

    // A folder in the file's place cannot be replaced by a file.
    write_file(dir / "options.cfg" / "inside", "kept");
    // Only the form of the text is checked, not which system error it names. The file inside has
    // to survive the failed attempt.
    auto blocked = replace_file_contents(dir / "options.cfg", "x");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
    EXPECT_EQ(read_file(dir / "options.cfg" / "inside"), "kept");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"options.cfg"}));
}
