// Whole-file replacement: the target holds either the old bytes or the new ones, never a part.
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using vx::testing::TempDir;
using vx::testing::read_file;
using vx::testing::write_file;
namespace platform = vx::platform;

// Checks that a file is replaced as a whole or not at all. New content goes to a temporary file in
// the target's folder, which takes the target's name only at the end, so until then the old file
// stays readable. The tests stop this path at different points and then compare the target's bytes
// and the names left in the folder. Folder creation with owner-only modes is checked last.
TEST(AtomicFile, ReplacesTheWholeFileWithOwnerOnlyMode) {
    TempDir dir;
    auto file = dir / "state.json";
    write_file(file, "old content that is longer than the new one");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(platform::write_file_atomic(file, "new"));
    EXPECT_EQ(read_file(file), "new");
    // The mode was 0644 before: the replacement brings its own mode and does not take over that of
    // the old file.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"}) << "no temporary file left";
}

TEST(AtomicFile, FailureLeavesNoFileBehind) {
    TempDir dir;
    // The target's folder must already exist; the write does not create it and fails with the
    // system's "not found" code, 2.
    auto missing_folder = platform::write_file_atomic(dir / "missing" / "a.json", "x");
    ASSERT_FALSE(missing_folder);
    EXPECT_NE(missing_folder.error().find("(os error 2)"), std::string::npos) << missing_folder.error();

    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directories(dir / "busy" / "inside");
    ASSERT_FALSE(platform::write_file_atomic(dir / "busy", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy"));
    // The list also shows that the failed replacement took its temporary file away.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
}

TEST(AtomicFile, DroppedWithoutCommitRemovesItsTemporaryFile) {
    TempDir dir;
    auto file = dir / "a.json";
    write_file(file, "before");
    {
        // The inner block ends without a commit, so the pending file is destroyed after its write
        // while the target is still untouched.
        auto pending = platform::AtomicFile::create(file);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(pending->write("after"));
        EXPECT_TRUE(std::filesystem::exists(pending->temp_path()));
    }
    EXPECT_EQ(read_file(file), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicFileDeathTest, ACrashBetweenWriteAndRenameLeavesThePreviousFile) {
    // "fast": the child is forked here, so it writes into this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    auto file = dir / "launcher-state.json";
    write_file(file, R"({"state":{"installPaths":{"LIVE":"/games"}}})");
    // SIGKILL lets no destructor run, so the temporary file stays behind as the second name
    // counted below. Exit code 3 keeps a failed write in the child from passing as the expected
    // kill.
    EXPECT_EXIT(
        {
            auto pending = platform::AtomicFile::create(file);
            if (!pending || !pending->write(R"({"state":{}})")) std::_Exit(3);
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(read_file(file), R"({"state":{"installPaths":{"LIVE":"/games"}}})");
    // The dead writer's temporary file is all that is left of it; the next write goes through.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    ASSERT_TRUE(platform::write_file_atomic(file, "next"));
    EXPECT_EQ(read_file(file), "next");
}

TEST(CreateDirs, NewFoldersAreOwnerOnlyAndExistingOnesStay) {
    TempDir dir;
    std::filesystem::create_directories(dir / "shared");
    ::chmod((dir / "shared").c_str(), 0755);
    // Only "a" and "b" are new and get 0700; "shared" keeps the 0755 it had.
    ASSERT_TRUE(platform::create_dirs(dir / "shared" / "a" / "b"));
    EXPECT_EQ(mode_of(dir / "shared"), 0755u);
    EXPECT_EQ(mode_of(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "shared" / "a" / "b"), 0700u);
    ASSERT_TRUE(platform::create_dirs(dir / "shared" / "a" / "b")) << "existing folders are fine";

    write_file(dir / "file", "x");
    // A plain file in the middle of the path cannot hold a folder, and the call passes on the
    // system's error.
    auto blocked = platform::create_dirs(dir / "file" / "sub");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}
