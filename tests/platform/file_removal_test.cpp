// Removing folder trees and single files beneath a folder without following links, and the
// removal fault seam.
#include "platform/beneath.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::platform::BeneathRemoval;

TEST(RemoveTree, RemovesEverythingButNeverWhatALinkNames) {
    TempDir dir;
    write_file(dir / "outside/keep.txt", "keep");
    write_file(dir / "tree/a/b/c.txt", "c");
    write_file(dir / "tree/top.txt", "t");
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/to-outside");
    fs::create_symlink(dir / "outside/keep.txt", dir / "tree/file-link");
    fs::create_directory_symlink(dir / "tree", dir / "tree/a/b/loop");

    EXPECT_FALSE(vx::platform::remove_tree(dir / "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

    // A link given as the tree is removed itself.
    fs::create_directory_symlink(dir / "outside", dir / "link");
    EXPECT_FALSE(vx::platform::remove_tree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));

    auto missing = vx::platform::remove_tree(dir / "missing");
    EXPECT_TRUE(vx::platform::is_not_found(missing));
}

TEST(RemoveTree, AnInjectedFaultStopsTheRemovalAndKeepsTheEntry) {
    TempDir dir;
    write_file(dir / "tree/held.txt", "held");
    write_file(dir / "file.txt", "f");
    vx::platform::ScopedRemovalFault fault([&](const fs::path &path) {
        return path.filename() == "held.txt" || path.filename() == "file.txt"
                   ? std::error_code(EBUSY, std::system_category())
                   : std::error_code();
    });
    auto error = vx::platform::remove_tree(dir / "tree");
    EXPECT_EQ(error.value(), EBUSY);
    EXPECT_FALSE(vx::platform::is_not_found(error));
    EXPECT_TRUE(fs::exists(dir / "tree/held.txt"));
    EXPECT_EQ(vx::platform::delete_file(dir / "file.txt").value(), EBUSY);
    EXPECT_TRUE(fs::exists(dir / "file.txt"));
}

TEST(RemoveFileBeneath, RemovesInsideAndRefusesWhatLeadsOut) {
    TempDir dir;
    auto root = dir / "root";
    write_file(dir / "outside/secret.txt", "secret");
    write_file(root / "sub/file.txt", "x");
    write_file(root / "plain.txt", "x");
    write_file(root / "target.txt", "x");
    fs::create_directories(root / "folder");
    fs::create_symlink(dir / "outside/secret.txt", root / "out-link");
    fs::create_directory_symlink(dir / "outside", root / "out-dir");
    fs::create_symlink("../target.txt", root / "sub/in-link");
    fs::create_symlink(dir / "nothing", root / "dangling-out");
    fs::create_symlink("nothing", root / "dangling-in");
    fs::create_symlink("loop", root / "loop");

    struct Case {
        std::string relative;
        std::optional<BeneathRemoval> outcome; // none: a system error
        bool gone;
    };
    for (const auto &c : std::vector<Case>{
             {"sub/file.txt", BeneathRemoval::Removed, true},
             {"./plain.txt", BeneathRemoval::Removed, true},
             {"sub/in-link", BeneathRemoval::Removed, true},
             {"missing.txt", BeneathRemoval::Absent, true},
             {"missing/x.txt", BeneathRemoval::Absent, true},
             {"dangling-in", BeneathRemoval::Absent, false},
             {"dangling-out", BeneathRemoval::Outside, false},
             {"out-link", BeneathRemoval::Outside, false},
             {"out-dir/secret.txt", BeneathRemoval::Outside, false},
             {"folder", std::nullopt, false},
             {"loop", std::nullopt, false},
         }) {
        auto outcome = vx::platform::remove_file_beneath(root, c.relative);
        if (c.outcome) {
            ASSERT_TRUE(outcome) << c.relative << ": " << outcome.error().message();
            EXPECT_EQ(*outcome, *c.outcome) << c.relative;
        } else {
            EXPECT_FALSE(outcome) << c.relative;
        }
        EXPECT_EQ(!fs::exists(fs::symlink_status(root / c.relative)), c.gone) << c.relative;
    }
    EXPECT_EQ(read_file(dir / "outside/secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(root / "target.txt")) << "a link's target is never removed";
}
