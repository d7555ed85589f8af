// Unpacking and installing update packages: the folder swap with its rollback copy, every entry
// that could escape the new folder refused, folders holding anything the launcher did not
// install left alone, a full disk, and a swap cut off between its two renames.
#include "framework/updater_install.h"
#include "platform/file_removal.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::framework::updater;
namespace vt = vx::testing;
using Kind = vt::TarEntry::Kind;

namespace {

struct Install {
    vt::TempDir dir;
    std::filesystem::path folder = dir / "apps" / "vx";
    std::filesystem::path executable = folder / "vx-launcher";
    std::filesystem::path archive = dir / "package.tar.gz";

    Install() {
        vt::write_file(executable, "old launcher");
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        vt::write_file(folder / "data" / "old.txt", "old data");
        vt::write_installed_list(folder, {"vx-launcher", "data", "data/old.txt"});
    }
    void package(const std::vector<vt::TarEntry> &entries) {
        vt::write_file(archive, vt::tar_gz(entries));
    }
};

const vt::TarEntry kLauncher{Kind::File, "vx-launcher", "new launcher", "", 0755};
const std::string kListName = ".vx-installed-files.json";

std::string list_of(const std::vector<std::string> &names) {
    return vx::to_pretty(vx::Json{{"files", names}});
}

} // namespace

TEST(UpdaterInstall, InstallsBySwappingFoldersAndKeepsTheOldOne) {
    Install in;
    in.package({kLauncher,
                {Kind::Folder, "share", "", "", 0755},
                {Kind::File, "share/readme.txt", "hello", "", 0644},
                {Kind::Link, "share/launcher", "", "../vx-launcher", 0777},
                {Kind::File, "./lib/x.so", "so", "", 0644}});
    auto old = folder_snapshot(in.folder);
    vt::write_file(in.dir / "apps" / ".vx.update-Ab12Cd" / "half", "left by a cut-off install");
    auto placed = install_package(in.archive, in.executable);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, in.executable);
    EXPECT_EQ(folder_snapshot(in.folder),
              (std::map<std::string, std::string>{
                  {"vx-launcher", "new launcher"},
                  {"share", "<dir>"},
                  {"share/readme.txt", "hello"},
                  {"share/launcher", "-> ../vx-launcher"},
                  {"lib", "<dir>"},
                  {"lib/x.so", "so"},
                  {kListName, list_of({"lib", "lib/x.so", "share", "share/launcher",
                                       "share/readme.txt", "vx-launcher"})}}));
    EXPECT_EQ(::access(in.executable.c_str(), X_OK), 0);
    EXPECT_EQ(folder_snapshot(in.dir / "apps" / "vx.old"), old);

    // A second update replaces the rollback copy with the version it replaced.
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    EXPECT_EQ(vt::read_file(in.executable), "newer launcher");
    EXPECT_EQ(vt::read_file(in.dir / "apps" / "vx.old" / "vx-launcher"), "new launcher");
    // Nothing is left beside the installation but the two folders.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(in.dir / "apps"))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(UpdaterInstall, RefusesEntriesThatLeaveTheFolderAndChangesNothing) {
    struct Case {
        std::vector<vt::TarEntry> entries;
        std::string error;
    } cases[] = {
        {{kLauncher, {Kind::File, "../evil", "x"}}, "refused entry name ../evil"},
        {{kLauncher, {Kind::File, "a/../../evil", "x"}}, "refused entry name a/../../evil"},
        {{kLauncher, {Kind::File, "/tmp/evil", "x"}}, "refused entry name /tmp/evil"},
        {{kLauncher, {Kind::Link, "out", "", "/etc"}}, "refused link out pointing outside"},
        {{kLauncher, {Kind::Link, "a/out", "", "../../x"}}, "refused link a/out pointing outside"},
        {{kLauncher, {Kind::HardLink, "hard", "", "/etc/passwd"}}, "refused hard link hard"},
        {{kLauncher, {Kind::Fifo, "pipe"}}, "refused special file pipe"},
        {{kLauncher, {Kind::File, kListName, "{}"}}, "refused entry name " + kListName},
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
        Install in;
        in.package(c.entries);
        auto before = folder_snapshot(in.dir.path());
        auto placed = install_package(in.archive, in.executable);
        ASSERT_FALSE(placed) << c.error;
        EXPECT_NE(placed.error().find(c.error), std::string::npos) << placed.error();
        EXPECT_EQ(folder_snapshot(in.dir.path()), before) << c.error;
    }
    Install in;
    vt::write_file(in.archive, "not a tar.gz at all");
    auto before = folder_snapshot(in.dir.path());
    EXPECT_FALSE(install_package(in.archive, in.executable));
    EXPECT_EQ(folder_snapshot(in.dir.path()), before);
}

TEST(UpdaterInstall, AnInstallThatCannotBeWrittenIsRefusedUntouched) {
    // A system-wide installation: the folder above it belongs to someone else.
    Install in;
    in.package({kLauncher});
    auto apps = in.dir / "apps";
    auto before = folder_snapshot(in.dir.path());
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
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
    EXPECT_EQ(folder_snapshot(in.dir.path()), before);
}

TEST(UpdaterInstall, FoldersHoldingWhatTheLauncherDidNotInstallAreLeftAlone) {
    struct Case {
        std::string name;
        std::function<void(Install &)> arrange;
        std::function<std::string(const Install &)> error;
    };
    auto apps = [](const Install &in) { return (in.dir / "apps").string(); };
    std::vector<Case> cases = {
        {"a launcher placed by hand among the player's files",
         [](Install &in) {
             std::filesystem::remove_all(in.folder / "data");
             std::filesystem::remove(in.folder / kListName);
             vt::write_file(in.folder / "holiday.jpg", "photo");
         },
         [&](const Install &in) {
             return "cannot update in place: " + in.folder.string() +
                    " holds holiday.jpg, which the launcher did not install; the launcher "
                    "updates itself only from a folder of its own";
         }},
        {"a file of the player's in a folder the launcher installed",
         [](Install &in) { vt::write_file(in.folder / "data" / "mine.txt", "mine"); },
         [](const Install &in) {
             return in.folder.string() + " holds data/mine.txt, which the launcher did not install";
         }},
        {"a link of the player's, not followed",
         [](Install &in) { std::filesystem::create_directory_symlink("/", in.folder / "root"); },
         [](const Install &in) { return in.folder.string() + " holds root, which"; }},
        {"more names than are shown",
         [](Install &in) {
             for (char c : std::string("abcde"))
                 vt::write_file(in.folder / std::string(1, c), "x");
         },
         [](const Install &) { return " and more, which the launcher did not install"; }},
        {"a list that cannot be read",
         [](Install &in) { vt::write_file(in.folder / kListName, "{\"files\":"); },
         [](const Install &in) {
             return "the list of installed files " + (in.folder / kListName).string() +
                    " cannot be read: ";
         }},
        {"a list that is a link",
         [](Install &in) {
             vt::write_file(in.dir / "elsewhere.json", list_of({"vx-launcher", "data"}));
             std::filesystem::remove(in.folder / kListName);
             std::filesystem::create_symlink(in.dir / "elsewhere.json", in.folder / kListName);
         },
         [](const Install &in) { return (in.folder / kListName).string() + " cannot be read: "; }},
        {"a rollback folder of the player's",
         [](Install &in) { vt::write_file(in.dir / "apps" / "vx.old" / "photo.jpg", "photo"); },
         [&](const Install &in) {
             return "cannot replace the rollback copy: " + apps(in) +
                    "/vx.old holds photo.jpg, which the launcher did not install";
         }},
        {"a rollback name that is a file",
         [](Install &in) { vt::write_file(in.dir / "apps" / "vx.old", "a file"); },
         [&](const Install &in) {
             return "cannot replace the rollback copy: " + apps(in) + "/vx.old is not a folder";
         }},
    };
    for (const auto &c : cases) {
        Install in;
        in.package({kLauncher});
        c.arrange(in);
        auto before = folder_snapshot(in.dir.path());
        auto placed = install_package(in.archive, in.executable);
        ASSERT_FALSE(placed) << c.name;
        EXPECT_NE(placed.error().find(c.error(in)), std::string::npos)
            << c.name << ": " << placed.error();
        EXPECT_EQ(folder_snapshot(in.dir.path()), before) << c.name;
    }
}

TEST(UpdaterInstall, ALauncherAloneInItsFolderIsUpdatedAndItsFilesListed) {
    // Placed by hand, with a rollback copy an earlier update made before folders had lists.
    Install in;
    std::filesystem::remove_all(in.folder / "data");
    std::filesystem::remove(in.folder / kListName);
    vt::write_file(in.dir / "apps" / "vx.old" / "vx-launcher", "older launcher");
    in.package({kLauncher, {Kind::File, "share/readme.txt", "hello"}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    EXPECT_EQ(vt::read_file(in.folder / kListName),
              list_of({"share", "share/readme.txt", "vx-launcher"}));
    EXPECT_EQ(folder_snapshot(in.dir / "apps" / "vx.old"),
              (std::map<std::string, std::string>{{"vx-launcher", "old launcher"}}));

    // The list lets the next update replace everything the first one installed.
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    EXPECT_EQ(folder_snapshot(in.folder),
              (std::map<std::string, std::string>{{"vx-launcher", "newer launcher"},
                                                  {kListName, list_of({"vx-launcher"})}}));
    EXPECT_EQ(vt::read_file(in.dir / "apps" / "vx.old" / "share" / "readme.txt"), "hello");
}

TEST(UpdaterInstall, ARollbackCopyThatCannotBeRemovedLeavesTheReplacedVersionAside) {
    Install in;
    in.package({kLauncher});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    auto rollback = in.dir / "apps" / "vx.old";
    // A file of the rollback copy held open by another program.
    vx::platform::ScopedRemovalFault held([&](const std::filesystem::path &path) {
        return path == rollback / "vx-launcher" ? std::error_code(EBUSY, std::system_category())
                                                : std::error_code();
    });
    vt::LogCapture logs;
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    auto placed = install_package(in.archive, in.executable);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(vt::read_file(in.executable), "newer launcher");
    EXPECT_EQ(vt::read_file(rollback / "vx-launcher"), "old launcher");
    std::filesystem::path aside; // the folder the new version came from
    for (const auto &e : std::filesystem::directory_iterator(in.dir / "apps"))
        if (e.path().filename().string().starts_with(".vx.update-"))
            aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(vt::read_file(aside / "vx-launcher"), "new launcher");
    EXPECT_NE(logs.all_text().find("the replaced installation stays at " + aside.string() +
                                   ": cannot remove " + rollback.string() +
                                   ": Device or resource busy (os error 16)"),
              std::string::npos)
        << logs.all_text();
}

TEST(UpdaterInstall, AFullDiskFailsTheInstallAndSwapsNothing) {
    vt::TempDir dir;
    auto disk = dir / "disk";
    std::filesystem::create_directories(disk);
    auto archive = dir / "package.tar.gz";
    // An executable larger than the whole disk: unpacking it fails part way.
    vt::write_file(archive, vt::tar_gz({{Kind::File, "vx-launcher",
                                         vt::incompressible_bytes(2 << 20), "", 0755}}));
    std::string mounted;
    std::map<std::string, std::string> before, after;
    std::expected<std::filesystem::path, std::string> placed;
    auto refusal = vt::in_private_mounts([&] {
        mounted = vt::mount_tmpfs(disk);
        if (!mounted.empty())
            return;
        auto executable = disk / "vx" / "vx-launcher";
        vt::write_file(executable, "old launcher");
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        before = folder_snapshot(disk);
        placed = install_package(archive, executable);
        after = folder_snapshot(disk);
    });
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(mounted, "");
    ASSERT_FALSE(placed);
    EXPECT_TRUE(
        placed.error().starts_with("cannot unpack the package: Write failed: No space left on "
                                   "device"))
        << placed.error();
    // Nothing swapped, and the new folder is gone.
    EXPECT_EQ(after, before);
}

TEST(UpdaterInstall, AFolderThatChangesWhileThePackageUnpacksIsLeftAlone) {
    // The folder is checked before unpacking and again just before the swap.
    for (bool exchange : {true, false}) {
        Install in;
        in.package({kLauncher, {Kind::File, "data/new.txt", "new data"}});
        auto apps = in.dir / "apps";
        auto before = folder_snapshot(apps);
        auto placed = install_package(in.archive, in.executable,
                                      {.allow_exchange = exchange, .after_unpack = [&] {
                                           vt::write_file(in.folder / "data" / "mine.txt", "mine");
                                       }});
        ASSERT_FALSE(placed) << exchange;
        EXPECT_EQ(placed.error(), "cannot update in place: " + in.folder.string() +
                                      " holds data/mine.txt, which the launcher did not install; "
                                      "the launcher updates itself only from a folder of its own")
            << exchange;
        before["vx/data/mine.txt"] = "mine";
        EXPECT_EQ(folder_snapshot(apps), before) << exchange;
    }
}

TEST(UpdaterInstallDeathTest, ASwapWithoutExchangeKilledAtAnyStepKeepsALauncherInPlace) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // The new version replaces a folder and the list, adds a folder, and no longer has a file.
    auto arrange = [](Install &in) {
        vt::write_file(in.folder / "old-only.txt", "dropped");
        vt::write_installed_list(in.folder,
                                 {"vx-launcher", "data", "data/old.txt", "old-only.txt"});
        in.package({kLauncher,
                    {Kind::Folder, "data", "", "", 0755},
                    {Kind::File, "data/new.txt", "new data"},
                    {Kind::File, "share/readme.txt", "hello"}});
    };
    auto names_in = [](const std::filesystem::path &folder) {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // An install that runs to its end, counting its steps.
    std::size_t steps = 0;
    std::map<std::string, std::string> installed;
    {
        Install in;
        arrange(in);
        auto old = folder_snapshot(in.folder);
        auto placed = install_package(in.archive, in.executable,
                                      {.allow_exchange = false, .after_move = [&] { ++steps; }});
        ASSERT_TRUE(placed) << placed.error();
        installed = folder_snapshot(in.folder);
        EXPECT_EQ(installed.at("vx-launcher"), "new launcher");
        EXPECT_EQ(installed.count("old-only.txt"), 0u);
        EXPECT_EQ(folder_snapshot(in.dir / "apps" / "vx.old"), old);
        EXPECT_EQ(names_in(in.dir / "apps"), (std::vector<std::string>{"vx", "vx.old"}));
    }
    ASSERT_GE(steps, 7u);

    for (std::size_t kill_at = 1; kill_at <= steps; ++kill_at) {
        Install in;
        arrange(in);
        auto apps = in.dir / "apps";
        auto old = folder_snapshot(in.folder);
        std::size_t seen = 0;
        EXPECT_EXIT(
            {
                (void)install_package(in.archive, in.executable,
                                      {.allow_exchange = false, .after_move = [&] {
                                           if (++seen == kill_at)
                                               ::raise(SIGKILL);
                                       }});
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");

        // What the player starts is there, the old launcher or the new one.
        auto launcher = vt::read_file(in.executable);
        EXPECT_TRUE(launcher == "old launcher" || launcher == "new launcher") << kill_at;
        EXPECT_EQ(::access(in.executable.c_str(), X_OK), 0) << kill_at;

        // Its next start finishes the update.
        auto recovered = recover_interrupted_install(in.executable);
        ASSERT_TRUE(recovered) << kill_at << ": " << recovered.error();
        EXPECT_EQ(folder_snapshot(in.folder), installed) << kill_at;
        EXPECT_EQ(folder_snapshot(apps / "vx.old"), old) << kill_at;
        EXPECT_EQ(names_in(apps), (std::vector<std::string>{"vx", "vx.old"})) << kill_at;
    }
}

TEST(UpdaterInstall, AFolderLeftAsideByAnEarlierBuildIsPutBack) {
    // The folder-moving swap of earlier builds, stopped with the installation folder aside.
    Install in;
    auto apps = in.dir / "apps";
    auto old = folder_snapshot(in.folder);
    std::filesystem::rename(in.folder, apps / ".vx.aside");
    ASSERT_TRUE(recover_interrupted_install(in.executable));
    EXPECT_EQ(folder_snapshot(in.folder), old);
    EXPECT_FALSE(std::filesystem::exists(apps / ".vx.aside"));
}

TEST(UpdaterInstall, AFolderLeftAsideBehindANewInstallationBecomesTheRollbackCopy) {
    // Stopped after the new folder went in, before the one it replaced became the rollback copy.
    Install in;
    auto apps = in.dir / "apps";
    std::filesystem::rename(in.folder, apps / ".vx.aside");
    vt::write_file(in.executable, "new launcher");
    vt::write_installed_list(in.folder, {"vx-launcher"});
    vt::write_file(apps / "vx.old" / "vx-launcher", "older launcher");
    auto aside = folder_snapshot(apps / ".vx.aside");

    // A rollback folder that is not the launcher's stays, and so does the folder aside.
    vt::write_file(apps / "vx.old" / "photo.jpg", "photo");
    auto before = folder_snapshot(apps);
    auto refused = recover_interrupted_install(in.executable);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("cannot replace the rollback copy: "), std::string::npos)
        << refused.error();
    EXPECT_EQ(folder_snapshot(apps), before);

    std::filesystem::remove(apps / "vx.old" / "photo.jpg");
    ASSERT_TRUE(recover_interrupted_install(in.executable));
    EXPECT_EQ(folder_snapshot(apps / "vx.old"), aside);
    EXPECT_FALSE(std::filesystem::exists(apps / ".vx.aside"));
    EXPECT_EQ(vt::read_file(in.executable), "new launcher");
}
