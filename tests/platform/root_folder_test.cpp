// Paths beneath a root folder: links that stay inside are followed, anything that would leave the
// folder is refused the same way, by the kernel's confined lookup and by the component walk; and
// the folder walk never follows a link nor loops.
#include "platform/root_folder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace vx::platform;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Builds one folder tree with links of each kind and opens its root, once for each way of
// resolving paths. Members are destroyed in reverse order, so the root is closed before its folder
// is removed, and the chosen resolution lasts until after both.
class RootFolderTest : public ::testing::TestWithParam<BeneathResolution> {
protected:
    void SetUp() override {
        // Comes before the root is opened, so that the opening and each lookup after it run under
        // the chosen way.
        resolution.emplace(GetParam());
        write_file(root_path / "Data/a.pak", "alpha");
        write_file(dir / "outside/secret.txt", "secret");
        fs::create_directory_symlink("Data", root_path / "inside-link");
        fs::create_symlink("Data/a.pak", root_path / "file-link");
        // A relative link starts from the folder that holds it: one ".." leads from install to its
        // parent, while deep-link lies in Data and needs two.
        fs::create_directory_symlink("../outside", root_path / "climbing-link");
        fs::create_directory_symlink(dir / "outside", root_path / "absolute-link");
        fs::create_symlink("../../outside/secret.txt", root_path / "Data/deep-link");
        fs::create_symlink("loop-b", root_path / "loop-a");
        fs::create_symlink("loop-a", root_path / "loop-b");
        root.emplace(RootFolder::open(root_path).value());
    }
    std::optional<ScopedBeneathResolution> resolution;
    TempDir dir;
    // Declared after dir, because its initial value is taken from it.
    fs::path root_path = dir / "install";
    std::optional<RootFolder> root;
};

std::string read_all(ReadOnlyFile file) {
    std::string out;
    std::byte buffer[64];
    // A read of zero bytes is the end of the file. A failed read ends the loop as well, so it
    // shows up as text that is too short.
    while (auto n = file.read(buffer)) {
        if (*n == 0)
            break;
        out.append(reinterpret_cast<const char *>(buffer), *n);
    }
    return out;
}

} // namespace

TEST_P(RootFolderTest, LinksInsideAreFollowedAndEveryWayOutIsRefused) {
    // The size is that of "alpha", five bytes.
    EXPECT_EQ(root->metadata("Data/a.pak").value().size, 5u);
    EXPECT_EQ(root->metadata("inside-link/a.pak").value().size, 5u);
    EXPECT_TRUE(root->metadata("file-link").value().is_regular);
    EXPECT_TRUE(root->metadata("Data/../Data/./a.pak").has_value()) << "a '..' that stays inside";
    EXPECT_EQ(read_all(root->open_read("inside-link/a.pak").value()), "alpha");

    // The ways out are a leading "..", one after a step inside, links in the middle or at the end
    // of a path, and absolute paths. The last path names nothing that exists, so the refusal does
    // not depend on finding a file there.
    for (std::string way_out :
         std::vector<std::string>{"../outside/secret.txt", "Data/../../outside/secret.txt",
                                  "climbing-link/secret.txt", "absolute-link/secret.txt",
                                  "Data/deep-link", "/etc/passwd", dir.path().string() + "/x"}) {
        SCOPED_TRACE(way_out);
        EXPECT_TRUE(leaves_folder(root->metadata(way_out).error()));
        EXPECT_TRUE(leaves_folder(root->open_read(way_out).error()));
        EXPECT_TRUE(leaves_folder(root->create_output(way_out).error()));
    }
    EXPECT_TRUE(leaves_folder(root->create_folders("climbing-link/new")));
    EXPECT_TRUE(leaves_folder(root->remove_file("climbing-link/secret.txt")));
    // A rename has two paths, and each is tried as the one that leaves the folder.
    EXPECT_TRUE(leaves_folder(root->rename("Data/a.pak", "absolute-link/stolen.pak")));
    EXPECT_TRUE(leaves_folder(root->rename("climbing-link/secret.txt", "Data/got.txt")));
    // Also covers the create_output calls above, which would have emptied the file had one gone
    // through.
    EXPECT_EQ(read_file(dir / "outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(dir / "outside/new"));
    EXPECT_FALSE(fs::exists(dir / "outside/stolen.pak"));

    // These lookups fail without leaving the folder, and each keeps its own error instead of being
    // reported as a way out.
    EXPECT_EQ(root->metadata("loop-a").error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(root->metadata("missing.pak").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(root->metadata("Data/a.pak/x").error(), std::errc::not_a_directory);
    // The length keeps the NUL in the string: 4 bytes of "Data", the NUL and 6 of "/a.pak" make
    // 11. Cut at the NUL, the path would name the existing folder Data and succeed.
    EXPECT_EQ(root->metadata(std::string("Data\0/a.pak", 11)).error(), std::errc::invalid_argument);
    EXPECT_EQ(root->metadata("").error(), std::errc::invalid_argument);
}

TEST_P(RootFolderTest, WritesRemovesAndRenamesInside) {
    // An error_code comes back, so false means success. The path goes through inside-link and the
    // folders appear in Data.
    ASSERT_FALSE(root->create_folders("inside-link/new/deeper"));
    EXPECT_TRUE(fs::is_directory(root_path / "Data/new/deeper"));
    EXPECT_FALSE(root->create_folders("Data/new")) << "an existing folder is no error";
    EXPECT_EQ(root->create_folders("Data/a.pak/sub"), std::errc::not_a_directory);

    auto out = root->create_output("Data/new/b.tmp");
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write_all("bravo"));
    ASSERT_TRUE(out->close());
    // Links in the folder part of a path are followed, so the file lands in Data.
    ASSERT_FALSE(root->rename("Data/new/b.tmp", "inside-link/b.pak"));
    EXPECT_EQ(read_file(root_path / "Data/b.pak"), "bravo");

    // A remove or a rename acts on the link itself, wherever it points.
    ASSERT_FALSE(root->remove_file("absolute-link"));
    // symlink_status looks at the link itself; a plain exists() would ask about its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_path / "absolute-link")));
    EXPECT_TRUE(fs::exists(dir / "outside/secret.txt"));
    // Succeeds although the link leads outside, because the entry itself is described and not what
    // it points to.
    EXPECT_TRUE(root->entry_metadata("climbing-link").has_value());
    // The link is replaced by the file, so nothing is written to the folder it pointed to.
    ASSERT_FALSE(root->rename("Data/b.pak", "climbing-link"));
    EXPECT_EQ(read_file(root_path / "climbing-link"), "bravo");
    EXPECT_EQ(root->remove_file("Data"), std::errc::is_a_directory);
}

TEST_P(RootFolderTest, TheWalkFollowsNoLinkAndEnds) {
    write_file(root_path / "Data/sub/c.pak", "c");
    fs::create_directory_symlink("..", root_path / "Data/sub/up"); // would loop if followed
    std::set<std::string> files;
    std::vector<std::string> unlisted;
    root->walk_regular_files(
        [&](const std::string &relative) { files.insert(relative); },
        [&](const std::string &relative, std::error_code) { unlisted.push_back(relative); });
    // a.pak can also be reached through inside-link and file-link, but a followed link would add a
    // path such as "inside-link/a.pak" to the set.
    EXPECT_EQ(files, (std::set<std::string>{"Data/a.pak", "Data/sub/c.pak"}));
    EXPECT_TRUE(unlisted.empty());
}

INSTANTIATE_TEST_SUITE_P(Resolution, RootFolderTest,
                         ::testing::Values(BeneathResolution::Automatic, BeneathResolution::Walk),
                         [](const auto &info) {
                             // Becomes the last part of the test name; Automatic is shown as
                             // "Kernel".
                             return info.param == BeneathResolution::Walk ? "Walk" : "Kernel";
                         });

TEST(RootFolder, ARootPathHoldingNulIsRefused) {
    TempDir dir;
    // Adding the character keeps the NUL in the string. A C call would stop there and open the
    // temporary folder, a different path from the one asked for.
    EXPECT_EQ(RootFolder::open(std::string(dir.path().string() + '\0')).error(),
              std::errc::invalid_argument);
    EXPECT_EQ(RootFolder::open(dir / "missing").error(), std::errc::no_such_file_or_directory);
    write_file(dir / "file", "x");
    EXPECT_EQ(RootFolder::open(dir / "file").error(), std::errc::not_a_directory);
}
