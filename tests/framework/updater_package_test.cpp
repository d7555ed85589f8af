// Unpacking and installing update packages: the folder swap with its rollback copy, and every
// entry that could escape the new folder refused with the installation left as it was.
#include "framework/updater_package.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vx::framework::updater;
namespace vt = vx::testing;
using Kind = vt::TarEntry::Kind;

namespace {

// Every file under `folder` with its bytes (links as "-> target").
std::map<std::string, std::string> snapshot(const std::filesystem::path &folder) {
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
        auto name = e.path().lexically_relative(folder).generic_string();
        // is_regular_file follows links, so the link test has to come first; otherwise a link to a
        // file would be recorded as that file's bytes. The iterator does not descend into linked
        // folders by default, so a link stays a single entry.
        if (e.is_symlink())
            out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = vt::read_file(e.path());
        else
            out[name] = "<dir>";
    }
    return out;
}

// A fresh installation in its own temporary folder: apps/vx with a launcher and one data file, and
// the package beside apps, outside the folder being replaced. The paths are built from `dir`, so
// `dir` has to stay declared first.
struct Install {
    vt::TempDir dir;
    std::filesystem::path folder = dir / "apps" / "vx";
    std::filesystem::path executable = folder / "vx-launcher";
    std::filesystem::path archive = dir / "package.tar.gz";

    Install() {
        vt::write_file(executable, "old launcher");
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        vt::write_file(folder / "data" / "old.txt", "old data");
    }
    void package(const std::vector<vt::TarEntry> &entries) {
        vt::write_file(archive, vt::tar_gz(entries));
    }
};

// The refusal cases that start with this entry already hold a valid launcher, so the refusal has
// to come from the entry after it.
const vt::TarEntry kLauncher{Kind::File, "vx-launcher", "new launcher", "", 0755};

} // namespace

TEST(UpdaterPackage, InstallsBySwappingFoldersAndKeepsTheOldOne) {
    Install in;
    // The link's target is resolved from share/, so ../vx-launcher stays inside the package. The
    // last entry has a leading ./ and no folder entry for lib, so the install has to drop the one
    // and create the other.
    in.package({kLauncher,
                {Kind::Folder, "share", "", "", 0755},
                {Kind::File, "share/readme.txt", "hello", "", 0644},
                {Kind::Link, "share/launcher", "", "../vx-launcher", 0777},
                {Kind::File, "./lib/x.so", "so", "", 0644}});
    auto old = snapshot(in.folder);
    // Written after `old` was taken and outside in.folder, so neither snapshot comparison sees it;
    // the entry count at the end of the test fails if the install leaves it behind.
    vt::write_file(in.dir / "apps" / ".vx.update-Ab12Cd" / "half", "left by a cut-off install");
    auto placed = install_package(in.archive, in.executable);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, in.executable);
    // The maps must match exactly, so data/old.txt from the previous version may not survive here:
    // the new folder replaces the old one and is not merged into it.
    EXPECT_EQ(snapshot(in.folder),
              (std::map<std::string, std::string>{{"vx-launcher", "new launcher"},
                                                  {"share", "<dir>"},
                                                  {"share/readme.txt", "hello"},
                                                  {"share/launcher", "-> ../vx-launcher"},
                                                  {"lib", "<dir>"},
                                                  {"lib/x.so", "so"}}));
    EXPECT_EQ(::access(in.executable.c_str(), X_OK), 0);
    EXPECT_EQ(snapshot(in.dir / "apps" / "vx.old"), old);

    // A second update replaces the rollback copy with the version it replaced.
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    EXPECT_EQ(vt::read_file(in.executable), "newer launcher");
    // This is the first update's launcher, not "old launcher": one earlier version is kept, and
    // each install overwrites the copy before it.
    EXPECT_EQ(vt::read_file(in.dir / "apps" / "vx.old" / "vx-launcher"), "new launcher");
    // Nothing is left beside the installation but the two folders.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(in.dir / "apps"))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(UpdaterPackage, RefusesEntriesThatLeaveTheFolderAndChangesNothing) {
    struct Case {
        std::vector<vt::TarEntry> entries;
        // Part of the expected message. The empty text is found at position 0 of any message, so
        // that case checks the refusal and the unchanged files but no wording.
        std::string error;
    } cases[] = {
        {{kLauncher, {Kind::File, "../evil", "x"}}, "refused entry name ../evil"},
        {{kLauncher, {Kind::File, "a/../../evil", "x"}}, "refused entry name a/../../evil"},
        {{kLauncher, {Kind::File, "/tmp/evil", "x"}}, "refused entry name /tmp/evil"},
        {{kLauncher, {Kind::Link, "out", "", "/etc"}}, "refused link out pointing outside"},
        {{kLauncher, {Kind::Link, "a/out", "", "../../x"}}, "refused link a/out pointing outside"},
        {{kLauncher, {Kind::HardLink, "hard", "", "/etc/passwd"}}, "refused hard link hard"},
        {{kLauncher, {Kind::Fifo, "pipe"}}, "refused special file pipe"},
        // A link inside, then a file written through it.
        {{kLauncher, {Kind::Link, "sub", "", "."}, {Kind::File, "sub/x", "x"}}, ""},
        {{{Kind::File, "other-program", "x", "", 0755}},
         "the package holds no launcher executable named vx-launcher"},
        {{{Kind::File, "vx-launcher", "not executable", "", 0644}},
         "the package holds no launcher executable named vx-launcher"},
        {{{Kind::Folder, "vx-launcher", "", "", 0755}},
         "the package holds no launcher executable named vx-launcher"},
    };
    for (const auto &c : cases) {
        // Each case gets its own installation, so nothing a case leaves behind can reach the next
        // one.
        Install in;
        in.package(c.entries);
        // Taken of the whole temporary folder, not just the installation, so that a file unpacked
        // beside it or a leftover working folder shows up too.
        auto before = snapshot(in.dir.path());
        auto placed = install_package(in.archive, in.executable);
        // The assertion ends the test when an install succeeds, because the next line reads
        // placed.error(), which must not be read when there is a value.
        ASSERT_FALSE(placed) << c.error;
        EXPECT_NE(placed.error().find(c.error), std::string::npos) << placed.error();
        EXPECT_EQ(snapshot(in.dir.path()), before) << c.error;
    }
    Install in;
    vt::write_file(in.archive, "not a tar.gz at all");
    auto before = snapshot(in.dir.path());
    EXPECT_FALSE(install_package(in.archive, in.executable));
    EXPECT_EQ(snapshot(in.dir.path()), before);
}

TEST(UpdaterPackage, AnInstallThatCannotBeWrittenIsRefusedUntouched) {
    // A system-wide installation: the folder above it belongs to someone else.
    Install in;
    in.package({kLauncher});
    auto apps = in.dir / "apps";
    auto before = snapshot(in.dir.path());
    // The statement runs in a child process. Dropping the user there leaves the test itself
    // unchanged, but the chmod acts on the shared file system, so the mode is put back afterwards
    // to let the folder be cleaned up.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                // Root ignores permission bits, so the child becomes an ordinary user instead. The
                // group goes first, since setuid gives up the right to change it. Exit code 3
                // tells a failed switch from a wrong answer, which gives 1.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    std::_Exit(3);
            } else {
                ::chmod(apps.c_str(), 0555);
            }
            auto placed = install_package(in.archive, in.executable);
            std::_Exit(!placed && placed.error().starts_with(
                                      "cannot write beside the installation folder " +
                                      in.folder.string() + ": Permission denied")
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(apps.c_str(), 0755);
    // The snapshot holds names, bytes and link targets but no modes, so the chmod calls cannot
    // make it differ.
    EXPECT_EQ(snapshot(in.dir.path()), before);
}
