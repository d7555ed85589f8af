// Removal of dropped files.
#include "patcher/applier.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vx::patcher;
using vx::testing::TempDir;
using vx::testing::write_file;
namespace fs = std::filesystem;

TEST(RemoveListedFiles, DeletesFilesReportsWhatStaysAndNeverLeavesTheFolder) {
    TempDir dir;
    auto install = dir / "install";
    write_file(install / "first.dll", "1");
    fs::create_directories(install / "second.dll"); // cannot be deleted as a file
    write_file(install / "Data/sub/third.pak", "3");
    write_file(install / "readonly.dat", "r");
    ::chmod((install / "readonly.dat").c_str(), 0444);
    write_file(dir / "outside.dll", "o");
    fs::create_symlink(dir / "outside.dll", install / "link.dll");
    write_file(dir / "elsewhere/x.dll", "x");
    fs::create_directory_symlink(dir / "elsewhere", install / "absolute");
    fs::create_directory_symlink("../elsewhere", install / "relative");

    vx::testing::LogCapture logs;
    auto failures = remove_listed_files(install, {"first.dll", "second.dll", "Data/sub/third.pak",
                                                  "readonly.dat", "not-there.dll", "../outside.dll",
                                                  (dir / "outside.dll").string(), "link.dll",
                                                  "absolute/x.dll", "relative/x.dll"});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(patch_error_to_json(failures[0]),
              R"({"code":"FILE_LOCKED","message":"A game file is in use","detail":"Path: )" +
                  (install / "second.dll").string() + R"(","recoverable":true})");
    EXPECT_FALSE(fs::exists(install / "first.dll"));
    EXPECT_FALSE(fs::exists(install / "Data/sub/third.pak"));
    EXPECT_TRUE(fs::is_directory(install / "Data/sub")) << "folders that become empty stay";
    EXPECT_FALSE(fs::exists(install / "readonly.dat"));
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

TEST(RemoveListedFiles, AFileInAFolderWithoutDeleteRightsIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    write_file(dir / "locked/a.dll", "a");
    write_file(dir / "b.dll", "b");
    ::chmod((dir / "locked").c_str(), 0555);
    auto failures = remove_listed_files(dir.path(), {"b.dll", "locked/a.dll"});
    ::chmod((dir / "locked").c_str(), 0755);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail, "Path: " + (dir / "locked/a.dll").string());
    EXPECT_FALSE(fs::exists(dir / "b.dll"));
}
