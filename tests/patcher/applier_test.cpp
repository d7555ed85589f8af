// Removal of dropped files.
#include "patcher/applier.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::patcher;
using vx::testing::TempDir;
using vx::testing::write_file;
namespace fs = std::filesystem;

// Runs remove_listed_files on real temporary folders and compares the errors it returns with what
// is left on disk. A name yields an error when its entry lies in the folder and could not be
// deleted; names that are absent, lead outside or pass through a link to another folder yield
// neither an error nor a log line. Each test builds its tree, makes one call and then looks at the
// tree. The last test makes the call in a child process, because the missing right it needs does
// not hold for root.
TEST(RemoveListedFiles, DeletesFilesReportsWhatStaysAndNeverLeavesTheFolder) {
    TempDir dir;
    auto install = dir / "install";
    write_file(install / "first.dll", "1");
    fs::create_directories(install / "second.dll"); // cannot be deleted as a file
    write_file(install / "Data/sub/third.pak", "3");
    write_file(install / "readonly.dat", "r");
    ::chmod((install / "readonly.dat").c_str(), 0444);
    write_file(dir / "outside.dll", "o");
    // The link is itself an entry of the folder, so it is deleted, while the file it points to has
    // to survive.
    fs::create_symlink(dir / "outside.dll", install / "link.dll");
    write_file(dir / "elsewhere/x.dll", "x");
    fs::create_directory_symlink(dir / "elsewhere", install / "absolute");
    // Resolved from the folder that holds the link, so it names the same place as the absolute one
    // above.
    fs::create_directory_symlink("../elsewhere", install / "relative");

    vx::testing::LogCapture logs;
    auto failures = remove_listed_files(install, {"first.dll", "second.dll", "Data/sub/third.pak",
                                                  "readonly.dat", "not-there.dll", "../outside.dll",
                                                  (dir / "outside.dll").string(), "link.dll",
                                                  "absolute/x.dll", "relative/x.dll"});
    // Ten names go in and one error comes out, the one for the folder that stands where a file was
    // listed.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(patch_error_to_json(failures[0]),
              R"({"code":"FILE_LOCKED","message":"A game file is in use","detail":"Path: )" +
                  (install / "second.dll").string() + R"(","recoverable":true})");
    EXPECT_FALSE(fs::exists(install / "first.dll"));
    EXPECT_FALSE(fs::exists(install / "Data/sub/third.pak"));
    EXPECT_TRUE(fs::is_directory(install / "Data/sub")) << "folders that become empty stay";
    EXPECT_FALSE(fs::exists(install / "readonly.dat"));
    // symlink_status looks at the link itself. A plain exists follows it and would also say false
    // for a link left behind without its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "link.dll")));
    EXPECT_TRUE(fs::exists(dir / "outside.dll")) << "nothing outside the installation is touched";
    EXPECT_TRUE(fs::exists(dir / "elsewhere/x.dll")) << "not even through a link to a folder";

    auto lines = logs.of("vx_launcher_lib::patcher::applier");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("WARN Failed to remove " + (install / "second.dll").string() + ": "))
        << lines[0];
}

TEST(RemoveListedFiles, EmptyListTouchesNothing) {
    TempDir dir;
    write_file(dir / "a", "a");
    EXPECT_TRUE(remove_listed_files(dir.path(), {}).empty());
    EXPECT_TRUE(fs::exists(dir / "a"));
}

// Deleting a file needs write permission on its folder, not on the file. Mode 0555 therefore keeps
// locked/a.dll in place while b.dll, in the writable parent, goes.
TEST(RemoveListedFiles, AFileInAFolderWithoutDeleteRightsIsReported) {
    TempDir dir;
    write_file(dir / "locked/a.dll", "a");
    write_file(dir / "b.dll", "b");
    ::chmod((dir / "locked").c_str(), 0555);
    // Permissions do not bind the superuser: as root, the removal runs in a child that has become
    // an ordinary user owning the folder.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    // The fast style forks at the statement, so the child works on the tree prepared above instead
    // of running the test again from its start.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The group is given up before the user, since a process that is no longer root may not change
    // its group. Exit code 3 marks a failure there, 1 a wrong result and 0 success.
    EXPECT_EXIT(
        {
            if (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(3);
            auto failures = remove_listed_files(dir.path(), {"b.dll", "locked/a.dll"});
            for (const auto &failure : failures)
                std::fprintf(stderr, "failed: %s\n", failure.detail.value_or("").c_str());
            std::_Exit(failures.size() == 1 &&
                               failures[0].detail == "Path: " + (dir / "locked/a.dll").string() &&
                               !fs::exists(dir / "b.dll") && fs::exists(dir / "locked/a.dll")
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod((dir / "locked").c_str(), 0755);
}
