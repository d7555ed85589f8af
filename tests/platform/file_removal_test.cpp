// Removing folder trees and single files beneath a folder without following links, and the
// removal fault seam.
#include "platform/beneath.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "platform/root_folder.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::platform::BeneathRemoval;

// Checks removal beneath a given folder: of whole trees, and of single files. Both resolve a
// relative path that must not lead out of that folder, and both report what stopped them instead
// of throwing. Links met inside a tree are removed as links, and mounts are left in place. Each
// test builds files inside and outside the folder, removes by relative path, then looks at both
// sides to see that the outside is untouched. An injected fault takes the place of errors that are
// hard to cause for real.
TEST(RemoveTree, RemovesEverythingButNeverWhatALinkNames) {
    TempDir dir;
    write_file(dir / "outside/keep.txt", "keep");
    write_file(dir / "tree/a/b/c.txt", "c");
    write_file(dir / "tree/top.txt", "t");
    // Following the first link would delete keep.txt through the folder, and the second names it
    // directly. The third points back at the tree, so a removal that followed it would go round in
    // circles.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/to-outside");
    fs::create_symlink(dir / "outside/keep.txt", dir / "tree/file-link");
    fs::create_directory_symlink(dir / "tree", dir / "tree/a/b/loop");

    EXPECT_TRUE(vx::platform::remove_tree_beneath(dir.path(), "tree"));
    // symlink_status looks at the entry itself. A plain exists would follow a link and report a
    // dangling one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

    // A link given as the tree is removed itself.
    fs::create_directory_symlink(dir / "outside", dir / "link");
    EXPECT_TRUE(vx::platform::remove_tree_beneath(dir.path(), "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));

    for (auto missing : {"missing", "missing/below"}) {
        // A tree that is not there is a failure, not a silent success, and the caller recognises
        // it with is_not_found. The same holds when its parent is missing.
        auto removed = vx::platform::remove_tree_beneath(dir.path(), missing);
        ASSERT_FALSE(removed);
        EXPECT_TRUE(vx::platform::is_not_found(removed.error().error)) << missing;
    }
}

TEST(RemoveTree, NeverEntersAnotherFileSystemAndReportsWhatStays) {
    TempDir dir;
    write_file(dir / "elsewhere/kept.txt", "kept");
    write_file(dir / "elsewhere-file.txt", "kept");
    struct Case {
        std::string label;
        std::string mount_point; // below tree/a
        // Mounts at the given place and returns the refusal text, empty on success.
        std::function<std::string(const fs::path &)> mount;
    };
    const std::vector<Case> cases{
        {"a folder bound from elsewhere", "mnt",
         [&](const fs::path &at) { return vx::testing::bind_mount(dir / "elsewhere", at); }},
        {"a file bound from elsewhere", "file.bin",
         [&](const fs::path &at) {
             return vx::testing::bind_mount(dir / "elsewhere-file.txt", at);
         }},
        {"a tmpfs", "mnt",
         [](const fs::path &at) {
             // The file must be written after the mount: written before, it would lie hidden under
             // the tmpfs instead of on it.
             auto refusal = vx::testing::mount_tmpfs(at);
             write_file(at / "kept.txt", "kept");
             return refusal;
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        // A tree for each case, so that what one case leaves behind cannot change the next.
        const auto tree = "tree" + std::to_string(i);
        const auto mount_point = dir / tree / "a" / c.mount_point;
        write_file(dir / tree / "top.txt", "t");
        write_file(dir / tree / "a/b.txt", "b");
        write_file(dir / tree / "c/d.txt", "d");
        // A folder can only be mounted on a folder and a file on a file, so the mount point is
        // made to fit.
        if (c.mount_point == "mnt")
            fs::create_directories(mount_point);
        else
            write_file(mount_point, "x");
        // Checks that need the mount in place are made inside the callback. An ASSERT in it leaves
        // only the callback, so the text returned here tells separately whether the mounts were
        // possible.
        auto refusal = vx::testing::in_private_mounts([&] {
            ASSERT_EQ(c.mount(mount_point), "") << c.label;
            auto removed = vx::platform::remove_tree_beneath(dir.path(), tree);
            ASSERT_FALSE(removed) << c.label;
            EXPECT_EQ(removed.error().error, vx::platform::other_file_system_error()) << c.label;
            // The failure names the mount point itself, not the tree that was asked for.
            EXPECT_EQ(removed.error().path, mount_point) << c.label;
            EXPECT_EQ(vx::platform::removal_failure_text(removed.error()),
                      mount_point.string() + " lies on another file system and was left in place");
            if (c.mount_point == "mnt") {
                EXPECT_EQ(read_file(mount_point / "kept.txt"), "kept") << c.label;
            }
            // The removal does not stop at the mount: the files beside it and the whole of "c" are
            // gone, although the call as a whole fails.
            EXPECT_FALSE(fs::exists(dir / tree / "top.txt")) << c.label;
            EXPECT_FALSE(fs::exists(dir / tree / "a/b.txt")) << c.label;
            EXPECT_FALSE(fs::exists(dir / tree / "c")) << c.label;
        });
        ASSERT_EQ(refusal, "") << "this test mounts file systems: run it as root";
        EXPECT_TRUE(fs::exists(dir / tree / "a")) << "the folder that holds the mount stays";
    }
    EXPECT_EQ(read_file(dir / "elsewhere/kept.txt"), "kept");
    EXPECT_EQ(read_file(dir / "elsewhere-file.txt"), "kept");
}

TEST(RemoveTree, TheWayToTheTreeNeverLeadsOutOfItsFolder) {
    // Both ways of resolving beneath a folder: the kernel's and the component walk.
    for (auto mode :
         {vx::platform::BeneathResolution::Automatic, vx::platform::BeneathResolution::Walk}) {
        vx::platform::ScopedBeneathResolution pinned(mode);
        TempDir dir;
        auto data = dir / "data";
        write_file(dir / "elsewhere/LIVE/part.bin", "x");
        write_file(data / "real/LIVE/part.bin", "x");
        // One link leaves by an absolute path, one by climbing, and one stays inside the folder.
        // They stand in the middle of the path, where a link is followed, unlike a link given as
        // the tree.
        fs::create_directory_symlink(dir / "elsewhere", data / "absolute");
        fs::create_directory_symlink("../elsewhere", data / "climbing");
        fs::create_directory_symlink("real", data / "inside");
        for (auto way : {"absolute/LIVE", "climbing/LIVE", "climbing/LIVE/part.bin"}) {
            auto removed = vx::platform::remove_tree_beneath(data, way);
            EXPECT_FALSE(removed) << way;
            // EXPECT_FALSE does not end the test, and a removal that went through has no error to
            // read.
            if (removed)
                continue;
            EXPECT_TRUE(vx::platform::leaves_folder(removed.error().error)) << way;
            EXPECT_EQ(vx::platform::removal_failure_text(removed.error()),
                      "path leads outside its folder");
        }
        EXPECT_TRUE(fs::exists(dir / "elsewhere/LIVE/part.bin"));
        // A link that stays inside the folder leads to what it names there.
        EXPECT_TRUE(vx::platform::remove_tree_beneath(data, "inside/LIVE"));
        EXPECT_FALSE(fs::exists(data / "real/LIVE"));
        // The link was only the way to the tree, so it stays while the folder it led to loses
        // LIVE.
        EXPECT_TRUE(fs::is_symlink(data / "inside"));
    }
}

TEST(RemoveTree, AnInjectedFaultStopsTheRemovalAndKeepsTheEntry) {
    TempDir dir;
    write_file(dir / "tree/held.txt", "held");
    write_file(dir / "file.txt", "f");
    // The fault matches by file name alone, wherever the file lies; an empty error code lets the
    // removal go ahead.
    vx::platform::ScopedRemovalFault fault([&](const fs::path &path) {
        return path.filename() == "held.txt" || path.filename() == "file.txt"
                   ? std::error_code(EBUSY, std::system_category())
                   : std::error_code();
    });
    auto removed = vx::platform::remove_tree_beneath(dir.path(), "tree");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().error.value(), EBUSY);
    // The error names the held file inside the tree, so a caller can tell which entry was in the
    // way.
    EXPECT_EQ(removed.error().path, dir / "tree/held.txt");
    EXPECT_FALSE(vx::platform::is_not_found(removed.error().error));
    EXPECT_TRUE(fs::exists(dir / "tree/held.txt"));
    // delete_file passes through the same fault seam but returns the error code itself, without a
    // path.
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
    // A link's target is read from the folder that holds the link, so "../target.txt" in "sub"
    // means root/target.txt and stays inside.
    fs::create_symlink("../target.txt", root / "sub/in-link");
    fs::create_symlink(dir / "nothing", root / "dangling-out");
    fs::create_symlink("nothing", root / "dangling-in");
    fs::create_symlink("loop", root / "loop");

    struct Case {
        std::string relative;
        std::optional<BeneathRemoval> outcome; // none: a system error
        // Whether the entry itself is away afterwards, which is also true when it was never there.
        bool gone;
    };
    // "sub/in-link" leads inside, so the link goes and its target stays. "dangling-in" leads
    // inside to nothing: the outcome is Absent, yet the link remains. "dangling-out" is Outside
    // even though nothing exists there. A folder and a link to itself are neither removed nor
    // classed, but come back as system errors.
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
        // Compared through symlink_status, so the dangling links and the loop count as present.
        EXPECT_EQ(!fs::exists(fs::symlink_status(root / c.relative)), c.gone) << c.relative;
    }
    EXPECT_EQ(read_file(dir / "outside/secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(root / "target.txt")) << "a link's target is never removed";
}
