// The page's file access as the bridge runs it: the scope check resolves the path and the
// operation acts on exactly that path, so neither a NUL nor a link leads it out of its folder.
#include "framework/file_ops.h"
#include "framework/permissions.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vx::framework;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

struct Scopes {
    vx::testing::TempDir dir;
    ScopeFolders folders{dir / "data", dir / "data", dir / "data/logs"};
    Grant write{"fs:write_file", {ScopeFolder::AppData, ScopeFolder::AppLocalData}, true};
    Grant remove{"fs:remove", {ScopeFolder::AppData, ScopeFolder::AppLocalData}, true};
    Grant read{"fs:read_file", {ScopeFolder::AppData, ScopeFolder::AppLog}, true};

    Scopes() {
        fs::create_directories(dir / "data/logs");
        fs::create_directories(dir / "outside");
        std::ofstream(dir / "data/logs/vx-launcher.log") << "a line\n";
    }

    // The bridge's two steps: the check, then the operation on the path it returned.
    OperationResult write_file(const std::string &path, const std::string &text) {
        auto checked = scoped_path(write, folders, path);
        if (!checked)
            return std::unexpected(checked.error());
        return file_ops::write(*checked, {{"data", text}});
    }
};

} // namespace

TEST(PageFileAccess, NulLinksAndTheLogFolderNeverLeadAWriteOutOfItsFolder) {
    Scopes s;
    const auto &dir = s.dir;
    fs::create_symlink(dir / "outside/new.txt", dir / "data/dangling");
    fs::create_symlink(dir / "outside", dir / "data/link");
    const std::string cases[] = {
        (dir / "evil.txt").string() + "\0/../data/x"s, // checked whole, opened up to the NUL
        (dir / "data/dangling").string(),              // a dangling link to outside
        (dir / "data/link/new.txt").string(),          // a link to a folder outside
        (dir / "data/logs/vx-launcher.log").string(),  // the log
        (dir / "data/logs/other.log").string(),
    };
    for (const auto &path : cases)
        EXPECT_FALSE(s.write_file(path, "x")) << path;
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(vx::testing::read_file(dir / "data/logs/vx-launcher.log"), "a line\n");
    EXPECT_FALSE(fs::exists(dir / "data/logs/other.log"));

    // Reading the log stays allowed; removing it or the folder that holds it does not.
    auto log = scoped_path(s.read, s.folders, (dir / "data/logs/vx-launcher.log").string());
    ASSERT_TRUE(log);
    EXPECT_EQ(file_ops::read(*log)->size(), 7u);
    EXPECT_FALSE(scoped_path(s.remove, s.folders, (dir / "data/logs").string(), PathUse::Remove));
    EXPECT_FALSE(scoped_path(s.remove, s.folders, (dir / "data").string(), PathUse::Remove));

    // Inside the folder everything works, through a link that stays inside too.
    fs::create_directories(dir / "data/inner");
    fs::create_symlink(dir / "data/inner", dir / "data/to-inner");
    ASSERT_TRUE(s.write_file((dir / "data/to-inner/page.txt").string(), "hi"));
    EXPECT_EQ(vx::testing::read_file(dir / "data/inner/page.txt"), "hi");
}

TEST(PageFileAccess, ALinkPutInPlaceAfterTheCheckIsNotFollowed) {
    Scopes s;
    const auto &dir = s.dir;
    std::ofstream(dir / "outside/secret") << "secret";
    auto checked = scoped_path(s.write, s.folders, (dir / "data/file").string());
    ASSERT_TRUE(checked);
    fs::create_symlink(dir / "outside/secret", dir / "data/file");
    EXPECT_FALSE(file_ops::write(*checked, {{"data", "overwritten"}}));
    EXPECT_FALSE(file_ops::create(*checked));
    EXPECT_FALSE(file_ops::read(*checked));
    EXPECT_EQ(vx::testing::read_file(dir / "outside/secret"), "secret");
}

TEST(PageFileAccess, WhatThePageMakesIsTheUsersAloneWhateverTheUmask) {
    Scopes s;
    const auto &dir = s.dir;
    vx::testing::ScopedUmask permissive(0);
    ASSERT_TRUE(file_ops::make_folder(dir / "data/a/b", true));
    ASSERT_TRUE(file_ops::make_folder(dir / "data/c", false));
    ASSERT_TRUE(file_ops::create(dir / "data/a/created"));
    ASSERT_TRUE(file_ops::write(dir / "data/a/written", {{"data", "x"}}));
    for (const char *folder : {"data/a", "data/a/b", "data/c"})
        EXPECT_EQ(mode_of(dir / folder), 0700u) << folder;
    for (const char *file : {"data/a/created", "data/a/written"})
        EXPECT_EQ(mode_of(dir / file), 0600u) << file;

    EXPECT_TRUE(file_ops::make_folder(dir / "data/c", false)) << "an existing folder is fine";
    EXPECT_FALSE(file_ops::make_folder(dir / "data/none/d", false))
        << "no parents without recursive";
    EXPECT_FALSE(file_ops::make_folder(dir / "data/a/created", true)) << "a file has that name";
}
