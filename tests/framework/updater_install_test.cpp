// Unpacking and installing update packages: the folder swap with its rollback copy, every entry
// that could escape the new folder refused, folders holding anything the launcher did not
// install left alone, a full disk, swaps and removals cut off at every step, and folders beside
// the installation that no update recorded.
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

// The old version installed in `folder`: the launcher, a data folder and the list.
void lay_out_old_version(const std::filesystem::path &folder) {
    vt::write_file(folder / "vx-launcher", "old launcher");
    std::filesystem::permissions(folder / "vx-launcher", std::filesystem::perms(0755));
    vt::write_file(folder / "data" / "old.txt", "old data");
    // The list names folders as well as the files in them, by paths relative to the installation.
    // Anything in the folder that it does not name makes an update refuse.
    vt::write_installed_list(folder, {"vx-launcher", "data", "data/old.txt"});
}

// A temporary tree with one old installation in it. The paths are initialised in the order they
// are declared, each from those above it, so reordering the members would build them from unset
// values.
struct Install {
    vt::TempDir dir;
    std::filesystem::path apps = dir / "apps";
    std::filesystem::path folder = apps / "vx";
    std::filesystem::path executable = folder / "vx-launcher";
    std::filesystem::path archive = dir / "package.tar.gz";

    Install() { lay_out_old_version(folder); }
    // Overwrites the archive, so a test can call it again to prepare the next update. The archive
    // lies outside `apps`, so snapshots of `apps` do not see it change.
    void package(const std::vector<vt::TarEntry> &entries) {
        vt::write_file(archive, vt::tar_gz(entries));
    }
};

// The fields are kind, name, content, link target and mode. The mode matters here: the same name
// with 0644 is refused as holding no launcher executable.
const vt::TarEntry kLauncher{Kind::File, "vx-launcher", "new launcher", "", 0755};
const std::string kListName = ".vx-installed-files.json";

// The text is compared exactly with the list an install writes, so callers that check an installed
// folder pass the names in sorted order.
std::string list_of(const std::vector<std::string> &names) {
    return vx::to_pretty(vx::Json{{"files", names}});
}

// The folder beside the installation whose name starts with `prefix` (an update's own folder).
std::filesystem::path beside(const Install &in, std::string_view prefix) {
    // Directory order is unspecified and the first match wins, so this suits only prefixes that at
    // most one entry has.
    for (const auto &e : std::filesystem::directory_iterator(in.apps))
        if (e.path().filename().string().starts_with(prefix))
            return e.path();
    // An empty path means no match. Callers check for it before building paths from the result,
    // which would otherwise be relative to the working directory.
    return {};
}

// Stands in for a program that no update unpacked. Tests put it where a launcher is expected and
// check that it is never moved into the installation.
const std::string kScript =
    "#!/bin/sh\n# planted by hand\nexec /bin/sh -c 'echo not the launcher'\n";

} // namespace

TEST(UpdaterInstall, InstallsBySwappingFoldersAndKeepsTheOldOne) {
    Install in;
    // Covers the accepted forms: a folder with its own entry, a link that climbs but stays inside
    // (share/../vx-launcher), and a name starting with ./ whose folder `lib` has no entry of its
    // own.
    in.package({kLauncher,
                {Kind::Folder, "share", "", "", 0755},
                {Kind::File, "share/readme.txt", "hello", "", 0644},
                {Kind::Link, "share/launcher", "", "../vx-launcher", 0777},
                {Kind::File, "./lib/x.so", "so", "", 0644}});
    // Taken before the install and compared with the rollback copy afterwards, so the copy has to
    // match the old version entry for entry, its list included.
    auto old = folder_snapshot(in.folder);
    auto placed = install_package(in.archive, in.executable);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, in.executable);
    // The whole map is compared, so data/old.txt must be gone: the new version replaces the folder
    // and is not merged into it. The new list is sorted, includes the implied folder `lib`, and
    // leaves out its own name.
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
    // The snapshot compares contents but not modes, so the execute permission is checked on its
    // own.
    EXPECT_EQ(::access(in.executable.c_str(), X_OK), 0);
    EXPECT_EQ(folder_snapshot(in.dir / "apps" / "vx.old"), old);

    // A second update replaces the rollback copy with the version it replaced.
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    EXPECT_EQ(vt::read_file(in.executable), "newer launcher");
    // The rollback copy is one version deep: "old launcher" gave way to "new launcher" when "newer
    // launcher" was installed.
    EXPECT_EQ(vt::read_file(in.dir / "apps" / "vx.old" / "vx-launcher"), "new launcher");
    // Nothing is left beside the installation but the two folders.
    EXPECT_EQ(names_in(in.apps), (std::vector<std::string>{"vx", "vx.old"}));
}

TEST(UpdaterInstall, RefusesEntriesThatLeaveTheFolderAndChangesNothing) {
    // `error` is searched for anywhere in the message. The empty one, for the file written through
    // a link, matches any text, so that case pins the refusal but not its wording.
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
        // A fresh tree for each case, so that one case's outcome cannot affect the next.
        Install in;
        in.package(c.entries);
        // Covers the whole temporary folder and not just the installation, so a file that escaped
        // into `apps` or above it, or an unpacking folder left behind, shows up as a difference.
        auto before = folder_snapshot(in.dir.path());
        auto placed = install_package(in.archive, in.executable);
        ASSERT_FALSE(placed) << c.error;
        EXPECT_NE(placed.error().find(c.error), std::string::npos) << placed.error();
        EXPECT_EQ(folder_snapshot(in.dir.path()), before) << c.error;
    }
    // An archive that is not a gzip file at all fails the same way, with nothing left behind. Its
    // message is not pinned.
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
    // The attempt runs in a child process, so giving up root there does not affect the tests that
    // follow. A chmod in the child does change the real folder, which is why the parent restores
    // the mode afterwards.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                // Root is not held back by permission bits, so the child becomes an unprivileged
                // user instead. The group has to change first, because after setuid the process
                // may no longer change it. Exit code 3 tells a failed switch from a wrong answer,
                // which is 1.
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
    // `error` is a function because the expected text holds paths that exist only once the case
    // has its own Install.
    struct Case {
        std::string name;
        std::function<void(Install &)> arrange;
        std::function<std::string(const Install &)> error;
    };
    auto apps = [](const Install &in) { return (in.dir / "apps").string(); };
    std::vector<Case> cases = {
        {"a launcher placed by hand among the player's files",
         [](Install &in) {
             // With the list gone, a folder is accepted only if the launcher is alone in it, as
             // the next test shows. The data folder is removed so that holiday.jpg is the one name
             // left to report.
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
             // The list names `data`, but that covers the folder entry alone: each file inside has
             // to be listed too.
             return in.folder.string() + " holds data/mine.txt, which the launcher did not install";
         }},
        {"a link of the player's, not followed",
         [](Install &in) { std::filesystem::create_directory_symlink("/", in.folder / "root"); },
         [](const Install &in) { return in.folder.string() + " holds root, which"; }},
        {"more names than are shown",
         [](Install &in) {
             // Five unlisted names are more than the message spells out, so it closes with "and
             // more". Which of them are shown is not checked.
             for (char c : std::string("abcde"))
                 vt::write_file(in.folder / std::string(1, c), "x");
         },
         [](const Install &) { return " and more, which the launcher did not install"; }},
        {"a list that cannot be read",
         [](Install &in) { vt::write_file(in.folder / kListName, "{\"files\":"); },
         [](const Install &in) {
             // A damaged list is an error in itself. It is not treated like a missing one, which
             // would lead to the rule for a launcher alone in its folder.
             return "the list of installed files " + (in.folder / kListName).string() +
                    " cannot be read: ";
         }},
        {"a list that is a link",
         [](Install &in) {
             // The link leads to a well-formed list, so the refusal comes from the list being a
             // link and not from what it says.
             vt::write_file(in.dir / "elsewhere.json", list_of({"vx-launcher", "data"}));
             std::filesystem::remove(in.folder / kListName);
             std::filesystem::create_symlink(in.dir / "elsewhere.json", in.folder / kListName);
         },
         [](const Install &in) { return (in.folder / kListName).string() + " cannot be read: "; }},
        {"a rollback folder of the player's",
         [](Install &in) { vt::write_file(in.dir / "apps" / "vx.old" / "photo.jpg", "photo"); },
         [&](const Install &in) {
             // The rollback copy is about to be deleted, so it gets the same ownership check as
             // the installation. The message names that folder so the player knows which one to
             // look at.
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
        // The arrangement comes before the snapshot, so the comparison below shows that the
        // player's files survive the refusal as well as the installation.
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
    // Leaves the launcher alone in a folder without a list, the one form in which an unlisted
    // folder is accepted. The rollback copy below has the same form and is accepted for
    // replacement too.
    std::filesystem::remove_all(in.folder / "data");
    std::filesystem::remove(in.folder / kListName);
    vt::write_file(in.dir / "apps" / "vx.old" / "vx-launcher", "older launcher");
    in.package({kLauncher, {Kind::File, "share/readme.txt", "hello"}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    // The package has no entry for `share`, yet the list names it. Without that, the next update
    // would find a folder it did not install and refuse.
    EXPECT_EQ(vt::read_file(in.folder / kListName),
              list_of({"share", "share/readme.txt", "vx-launcher"}));
    // The rollback copy holds no list, because the folder it was made from had none: installing
    // does not add one to the version it replaces.
    EXPECT_EQ(folder_snapshot(in.dir / "apps" / "vx.old"),
              (std::map<std::string, std::string>{{"vx-launcher", "old launcher"}}));

    // The list lets the next update replace everything the first one installed.
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    ASSERT_TRUE(install_package(in.archive, in.executable));
    // share/readme.txt left the installation although the second package says nothing of it. Its
    // being listed is what allowed that, and it lives on in the rollback copy.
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
        // Fails the removal of this one path and lets the others through. EBUSY is error 16 on
        // Linux, which is the number the log line below expects.
        return path == rollback / "vx-launcher" ? std::error_code(EBUSY, std::system_category())
                                                : std::error_code();
    });
    vt::LogCapture logs;
    in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
    // The install still counts as a success: the new version is already in place, and only the
    // tidying up afterwards failed.
    auto placed = install_package(in.archive, in.executable);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(vt::read_file(in.executable), "newer launcher");
    // Three versions now exist side by side: "newer launcher" installed, "old launcher" still in
    // the rollback copy, and "new launcher" in the folder put aside. Nothing was deleted to make
    // room.
    EXPECT_EQ(vt::read_file(rollback / "vx-launcher"), "old launcher");
    std::filesystem::path aside; // the folder the new version came from
    for (const auto &e : std::filesystem::directory_iterator(in.dir / "apps"))
        if (e.path().filename().string().starts_with(".vx.update-"))
            aside = e.path();
    // Stops before the read below, which on an empty path would look for a launcher in the working
    // directory.
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(vt::read_file(aside / "vx-launcher"), "new launcher");
    // The log has to name both the folder that stays and the reason, since the successful result
    // carries no hint of either.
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
    // The archive lies outside the small disk, so only the unpacked file uses its space. 2 << 20
    // is 2097152 bytes, and the content cannot be compressed.
    auto archive = dir / "package.tar.gz";
    // An executable larger than the whole disk: unpacking it fails part way.
    vt::write_file(archive, vt::tar_gz({{Kind::File, "vx-launcher",
                                         vt::incompressible_bytes(2 << 20), "", 0755}}));
    std::string mounted;
    std::map<std::string, std::string> before, after;
    // Default construction gives a success holding an empty path, so if the callback stops before
    // the install, `placed` cannot be mistaken for the expected failure.
    std::expected<std::filesystem::path, std::string> placed;
    auto refusal = vt::in_private_mounts([&] {
        mounted = vt::mount_tmpfs(disk);
        if (!mounted.empty())
            return;
        // This launcher is alone in a folder without a list, which the ownership check accepts, so
        // the install gets as far as unpacking.
        auto executable = disk / "vx" / "vx-launcher";
        vt::write_file(executable, "old launcher");
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        before = folder_snapshot(disk);
        placed = install_package(archive, executable);
        after = folder_snapshot(disk);
    });
    // A failure to set up the private mounts or the tmpfs is reported first. Otherwise it would
    // look like an install that wrongly succeeded.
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
        // The hook runs between the two checks, so the first one has passed by the time the
        // player's file appears. Only the second check can catch it, and both ways of swapping
        // have to make it.
        auto placed = install_package(in.archive, in.executable,
                                      {.allow_exchange = exchange, .after_unpack = [&] {
                                           vt::write_file(in.folder / "data" / "mine.txt", "mine");
                                       }});
        ASSERT_FALSE(placed) << exchange;
        EXPECT_EQ(placed.error(), "cannot update in place: " + in.folder.string() +
                                      " holds data/mine.txt, which the launcher did not install; "
                                      "the launcher updates itself only from a folder of its own")
            << exchange;
        // The expected state is the old one plus the player's file. The folder the package was
        // unpacked into must therefore be gone as well.
        before["vx/data/mine.txt"] = "mine";
        EXPECT_EQ(folder_snapshot(apps), before) << exchange;
    }
}

TEST(UpdaterInstallDeathTest, ASwapKilledAtAnyStepKeepsEveryEntryWholeAndTheNextStartFinishesIt) {
    // The fast style forks the running test, so the child works on the very folders the parent
    // made and inspects afterwards. The threadsafe style would run the test again from its start,
    // with a temporary folder of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The new version replaces a file of a folder it keeps, adds and drops files there, adds a
    // folder, drops a file, turns a file into a folder, and replaces the list.
    auto arrange = [](Install &in) {
        vt::write_file(in.folder / "data" / "common.txt", "old common");
        vt::write_file(in.folder / "old-only.txt", "dropped");
        vt::write_file(in.folder / "notes", "old notes");
        // The list is written again with the added files, because an unlisted one would make the
        // install refuse before its first step.
        vt::write_installed_list(in.folder, {"vx-launcher", "data", "data/old.txt",
                                             "data/common.txt", "old-only.txt", "notes"});
        in.package({kLauncher,
                    {Kind::Folder, "data", "", "", 0755},
                    {Kind::File, "data/common.txt", "new common"},
                    {Kind::File, "data/new.txt", "new data"},
                    {Kind::File, "share/readme.txt", "hello"},
                    {Kind::File, "notes/today.txt", "new notes"}});
    };
    for (bool exchange : {false, true}) {
        // An install that runs to its end, counting its steps.
        std::size_t steps = 0;
        // Both snapshots use names relative to the folder, so they can be compared with those of
        // other Install trees in the kill loop below.
        std::map<std::string, std::string> old, installed;
        {
            Install in;
            arrange(in);
            old = folder_snapshot(in.folder);
            auto placed =
                install_package(in.archive, in.executable,
                                {.allow_exchange = exchange, .after_move = [&] { ++steps; }});
            ASSERT_TRUE(placed) << placed.error();
            installed = folder_snapshot(in.folder);
            EXPECT_EQ(installed.at("vx-launcher"), "new launcher");
            EXPECT_EQ(installed.at("notes/today.txt"), "new notes");
            EXPECT_EQ(installed.count("old-only.txt"), 0u);
            EXPECT_EQ(folder_snapshot(in.apps / "vx.old"), old);
            EXPECT_EQ(names_in(in.apps), (std::vector<std::string>{"vx", "vx.old"}));
        }
        // Guards the loop below: with no steps counted it would run zero times and prove nothing.
        // An exchange may take a single step, while the in-place swap moves entries one by one and
        // takes at least ten.
        ASSERT_GE(steps, exchange ? 1u : 10u);

        // Steps are counted from 1, matching the ++seen in the hook, so each step of the complete
        // run is cut off once.
        for (std::size_t kill_at = 1; kill_at <= steps; ++kill_at) {
            Install in;
            arrange(in);
            // The child increments its own copy after the fork, and this one stays 0 in the
            // parent.
            std::size_t seen = 0;
            // SIGKILL cannot be caught and runs no destructors, so the tree stays as the step left
            // it. If the hook never fires, the child exits with 0 and the expectation fails.
            EXPECT_EXIT(
                {
                    (void)install_package(in.archive, in.executable,
                                          {.allow_exchange = exchange, .after_move = [&] {
                                               if (++seen == kill_at)
                                                   ::raise(SIGKILL);
                                           }});
                    std::_Exit(0);
                },
                ::testing::KilledBySignal(SIGKILL), "");

            // What the player starts now: every entry is in its old or its new form, and every
            // entry both versions have as the same kind is there.
            auto at = ::testing::Message() << (exchange ? "exchange, " : "in place, ") << kill_at;
            auto now = folder_snapshot(in.folder);
            // Old and new entries may be mixed at this point, but none may be half written.
            // data/common.txt, for example, may hold "old common" or "new common" and nothing
            // else.
            for (const auto &[name, content] : now) {
                auto in_old = old.find(name);
                auto in_new = installed.find(name);
                EXPECT_TRUE((in_old != old.end() && in_old->second == content) ||
                            (in_new != installed.end() && in_new->second == content))
                    << at << ": " << name << " holds " << content;
            }
            // An entry may be missing only if the new version drops it or changes its kind.
            // old-only.txt and `notes`, a file that becomes a folder, may be gone, while `data`
            // and data/common.txt must be there.
            for (const auto &[name, content] : old) {
                auto in_new = installed.find(name);
                bool same_kind = in_new != installed.end() &&
                                 (content == "<dir>") == (in_new->second == "<dir>");
                EXPECT_TRUE(!same_kind || now.contains(name))
                    << at << ": " << name << " is missing";
            }
            // The launcher has to be startable after a kill at any step, because it is the
            // launcher's next start that finishes the update.
            EXPECT_EQ(::access(in.executable.c_str(), X_OK), 0) << at;

            // Its next start finishes the update.
            auto recovered = recover_interrupted_install(in.executable);
            ASSERT_TRUE(recovered) << at << ": " << recovered.error();
            // Recovery completes the swap and does not go back: the result equals that of the
            // uninterrupted run, the old version is the rollback copy, and no working folders
            // remain.
            EXPECT_EQ(folder_snapshot(in.folder), installed) << at;
            EXPECT_EQ(folder_snapshot(in.apps / "vx.old"), old) << at;
            EXPECT_EQ(names_in(in.apps), (std::vector<std::string>{"vx", "vx.old"})) << at;
        }
    }

    // Cut off while the package was unpacked: nothing was swapped, and the next start removes
    // what the update left.
    Install in;
    // Before the swap the direction is the opposite: the unpacked version is thrown away and the
    // old installation stays as it was.
    arrange(in);
    auto before = folder_snapshot(in.apps);
    EXPECT_EXIT(
        {
            (void)install_package(in.archive, in.executable,
                                  {.after_unpack = [] { ::raise(SIGKILL); }});
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Shows that the kill did leave a folder behind, without which the comparison after recovery
    // would prove nothing about cleaning up.
    EXPECT_FALSE(beside(in, ".vx.update-").empty());
    ASSERT_TRUE(recover_interrupted_install(in.executable));
    EXPECT_EQ(folder_snapshot(in.apps), before);
}

TEST(UpdaterInstallDeathTest, AnUpdateCutOffIsFinishedOnlyWhileWhatItWouldMoveIsWhatItLeft) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        std::string name;
        // Changes what the cut-off update left; answers the text the refusal holds.
        std::function<std::string(Install &, const std::filesystem::path &incoming,
                                  const std::filesystem::path &outgoing)>
            tamper;
        std::function<void(Install &, const std::filesystem::path &incoming,
                           const std::filesystem::path &outgoing)>
            undo;
    };
    // Holds the journal between a case's tamper and its undo. Both capture it by reference, so it
    // has to be declared outside the cases and outlive them.
    std::string journal_text;
    std::vector<Case> cases = {
        {"the new version's launcher replaced by a script",
         [](Install &, const auto &incoming, const auto &) {
             // The entry's name is still one the update unpacked and only its content differs, so
             // comparing names alone would not catch this.
             vt::write_file(incoming / "vx-launcher", kScript);
             return incoming.string() + " holds vx-launcher, which is not what the update unpacked";
         },
         [](Install &, const auto &incoming, const auto &) {
             vt::write_file(incoming / "vx-launcher", "new launcher");
         }},
        {"a file added to the new version",
         [](Install &, const auto &incoming, const auto &) {
             vt::write_file(incoming / "data" / "run.sh", kScript);
             return incoming.string() + " holds data/run.sh, which is not what the update unpacked";
         },
         [](Install &, const auto &incoming, const auto &) {
             std::filesystem::remove(incoming / "data" / "run.sh");
         }},
        {"a file of the player's in the installation",
         [](Install &in, const auto &, const auto &) {
             // The installation is checked again at recovery, because the player may have added
             // files since the update was cut off.
             vt::write_file(in.folder / "data" / "mine.txt", "mine");
             return in.folder.string() + " holds data/mine.txt, which the launcher did not install";
         },
         [](Install &in, const auto &, const auto &) {
             std::filesystem::remove(in.folder / "data" / "mine.txt");
         }},
        {"a file of the player's in the replaced version",
         [](Install &, const auto &, const auto &outgoing) {
             vt::write_file(outgoing / "photo.jpg", "photo");
             return outgoing.string() + " holds photo.jpg, which the launcher did not install";
         },
         [](Install &, const auto &, const auto &outgoing) {
             std::filesystem::remove(outgoing / "photo.jpg");
         }},
        {"a journal that cannot be read",
         [&](Install &in, const auto &, const auto &) {
             auto journal = in.apps / ".vx.journal.json";
             journal_text = vt::read_file(journal);
             // Cut short in the middle of the object, so it does not parse. Recovery has to stop
             // and not treat the update as one that was never recorded.
             vt::write_file(journal, "{\"stage\":");
             return "the update journal " + journal.string() + " cannot be used: ";
         },
         [&](Install &in, const auto &, const auto &) {
             vt::write_file(in.apps / ".vx.journal.json", journal_text);
         }},
        {"a journal naming a folder of the player's",
         [&](Install &in, const auto &, const auto &) {
             auto journal = in.apps / ".vx.journal.json";
             journal_text = vt::read_file(journal);
             auto changed = vx::Json::parse(journal_text);
             // The journal still parses here. It is refused for the name it gives, which is not
             // that of a folder an update makes, so a journal cannot direct the swap to some other
             // folder.
             changed["incoming"] = "Downloads";
             vt::write_file(journal, changed.dump());
             return "it names Downloads as the new version";
         },
         [&](Install &in, const auto &, const auto &) {
             vt::write_file(in.apps / ".vx.journal.json", journal_text);
         }},
    };
    for (const auto &c : cases) {
        Install in;
        in.package({kLauncher, {Kind::File, "data/new.txt", "new data"}});
        // Cut off once the replaced version is kept aside, before anything moved in.
        EXPECT_EXIT(
            {
                (void)install_package(
                    in.archive, in.executable,
                    {.allow_exchange = false, .after_move = [] { ::raise(SIGKILL); }});
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        // The names end in a part that varies from run to run, so the folders are found by prefix.
        auto incoming = beside(in, ".vx.update-");
        auto outgoing = beside(in, ".vx.replaced-");
        // With either path empty, the tampering below would write into the working directory.
        ASSERT_FALSE(incoming.empty() || outgoing.empty()) << c.name;
        // Tampering comes before the snapshot, so the tampered state is what the refusals must
        // leave untouched.
        auto error = c.tamper(in, incoming, outgoing);
        auto before = folder_snapshot(in.apps);
        // Both calls finish before the loop body first runs. The start and the check made ahead of
        // a download have to refuse for the same reason.
        for (const auto &refused :
             {recover_interrupted_install(in.executable), check_install_target(in.executable)}) {
            ASSERT_FALSE(refused) << c.name;
            EXPECT_NE(refused.error().find(error), std::string::npos)
                << c.name << ": " << refused.error();
            EXPECT_TRUE(refused.error().ends_with("; nothing was moved")) << refused.error();
        }
        // A new install must not start over an unfinished update either. The snapshot below is
        // compared after all three refusals, so it covers each of them.
        in.package({{Kind::File, "vx-launcher", "newer launcher", "", 0755}});
        EXPECT_FALSE(install_package(in.archive, in.executable)) << c.name;
        EXPECT_EQ(folder_snapshot(in.apps), before) << c.name;

        // Put back as the update left it, the next start finishes it.
        c.undo(in, incoming, outgoing);
        auto recovered = recover_interrupted_install(in.executable);
        ASSERT_TRUE(recovered) << c.name << ": " << recovered.error();
        // The result is "new launcher" although the archive now holds "newer launcher": recovery
        // moves in what was already unpacked and does not read the package again.
        EXPECT_EQ(vt::read_file(in.executable), "new launcher") << c.name;
        EXPECT_EQ(vt::read_file(in.apps / "vx.old" / "vx-launcher"), "old launcher") << c.name;
    }
}

TEST(UpdaterInstall, FoldersNamedLikeTheUpdatersThatNoUpdateRecordedAreLeftAlone) {
    struct Case {
        std::string planted;
        std::function<void(const std::filesystem::path &)> plant;
    };
    // The planted launcher is executable, so the folder would pass for a complete version. Only
    // the lack of a record of it can tell it apart.
    auto script_folder = [](const std::filesystem::path &folder) {
        vt::write_file(folder / "vx-launcher", kScript);
        std::filesystem::permissions(folder / "vx-launcher", std::filesystem::perms(0755));
    };
    std::vector<Case> cases = {
        // A new version waiting to move in, as the swap of earlier builds named it.
        {".vx.incoming", script_folder},
        // The version such a swap replaced, which would take the rollback copy's place.
        {".vx.outgoing",
         [&](const std::filesystem::path &folder) {
             script_folder(folder);
             // With a list of its own the folder also looks like one the launcher installed, so a
             // valid list does not make up for the missing record.
             vt::write_installed_list(folder, {"vx-launcher"});
         }},
        // A folder put aside by the folder-moving swap of earlier builds.
        {".vx.aside", script_folder},
        // Named like a new version being unpacked, and like a replaced one being kept.
        {".vx.update-Ab12Cd", script_folder},
        {".vx.replaced-Ab12Cd", script_folder},
    };
    for (const auto &c : cases) {
        Install in;
        // The rollback copy of an earlier update.
        vt::write_file(in.apps / "vx.old" / "vx-launcher", "older launcher");
        // A listed rollback copy is one the updater may replace, so the installs below are not
        // refused on its account.
        vt::write_installed_list(in.apps / "vx.old", {"vx-launcher"});
        auto old = folder_snapshot(in.folder);
        c.plant(in.apps / c.planted);
        auto planted = folder_snapshot(in.apps / c.planted);
        auto before = folder_snapshot(in.apps);

        // At the start and at the check before a download, nothing moves, and the log says why.
        vt::LogCapture logs;
        auto started = recover_interrupted_install(in.executable);
        // Folders of unknown origin do not block the launcher: the start and the check both
        // succeed, and the only sign of the folders is the log line below.
        ASSERT_TRUE(started) << c.planted << ": " << started.error();
        auto checked = check_install_target(in.executable);
        ASSERT_TRUE(checked) << c.planted << ": " << checked.error();
        EXPECT_EQ(folder_snapshot(in.apps), before) << c.planted;
        EXPECT_NE(logs.all_text().find((in.apps / c.planted).string() +
                                       " is left alone: no update this launcher recorded made it"),
                  std::string::npos)
            << logs.all_text();

        // An update installs beside it, leaves it as it is, and keeps the replaced version.
        for (bool exchange : {false, true}) {
            // The in-place swap runs first and installs "new launcher". The exchange then installs
            // "newer launcher", which leaves "new launcher" as the rollback copy checked below.
            in.package({{Kind::File, "vx-launcher", exchange ? "newer launcher" : "new launcher",
                         "", 0755}});
            auto placed = install_package(in.archive, in.executable, {.allow_exchange = exchange});
            ASSERT_TRUE(placed) << c.planted << ": " << placed.error();
        }
        EXPECT_EQ(vt::read_file(in.executable), "newer launcher") << c.planted;
        EXPECT_EQ(vt::read_file(in.apps / "vx.old" / "vx-launcher"), "new launcher") << c.planted;
        EXPECT_EQ(folder_snapshot(in.apps / c.planted), planted) << c.planted;
        // The planted name sorts first because a dot comes before letters. No other folder may
        // remain, so the updater's own working folders have to be gone while the planted one
        // stays.
        EXPECT_EQ(names_in(in.apps), (std::vector<std::string>{c.planted, "vx", "vx.old"}))
            << c.planted;
        (void)old;
    }
}

TEST(UpdaterInstall, ANewVersionPlantedBesideALauncherAmongThePlayersFilesMovesNothing) {
    // A launcher started from Downloads, which the self-update refuses.
    vt::TempDir dir;
    auto downloads = dir / "Downloads";
    auto executable = downloads / "vx-launcher";
    vt::write_file(executable, "launcher");
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    vt::write_file(downloads / "tax-return-2025.pdf", "%PDF-1.7 the player's tax return");
    vt::write_file(downloads / "photos" / "beach.jpg", "photo");
    // Follows the pattern of .vx.incoming in the test above, with the name of the folder the
    // launcher sits in.
    auto planted = dir / ".Downloads.incoming";
    vt::write_file(planted / "vx-launcher", kScript);
    std::filesystem::permissions(planted / "vx-launcher", std::filesystem::perms(0755));
    auto before = folder_snapshot(dir.path());

    vt::LogCapture logs;
    auto started = recover_interrupted_install(executable);
    // The start succeeds even though this folder can never be updated in place, since there is no
    // update to finish. Only the check before a download refuses.
    ASSERT_TRUE(started) << started.error();
    auto checked = check_install_target(executable);
    ASSERT_FALSE(checked);
    // Ends at "holds" because the folder has more than one file that could be named, and the test
    // does not depend on which.
    EXPECT_TRUE(
        checked.error().starts_with("cannot update in place: " + downloads.string() + " holds "))
        << checked.error();
    // Covers the planted folder, the player's files and the launcher together, so a move in either
    // direction would show.
    EXPECT_EQ(folder_snapshot(dir.path()), before);
    EXPECT_NE(logs.all_text().find(planted.string() +
                                   " is left alone: no update this launcher recorded made it"),
              std::string::npos)
        << logs.all_text();
}

TEST(UpdaterInstallDeathTest, ARollbackCopyWhoseRemovalIsCutOffIsRemovedByTheNextStart) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // On a tmpfs a folder lists its newest entry first, so the rollback copy's list, written
    // last, is listed first: a removal in the file system's order takes it first.
    vt::TempDir dir;
    // Kept outside the small disk and written once, since each run below installs the same
    // package.
    auto archive = dir / "package.tar.gz";
    vt::write_file(archive, vt::tar_gz({kLauncher, {Kind::File, "data/new.txt", "new data"}}));
    auto disk = dir / "disk";
    std::filesystem::create_directories(disk);
    std::string mounted;
    auto refusal = vt::in_private_mounts([&] {
        mounted = vt::mount_tmpfs(disk);
        if (!mounted.empty())
            return;
        // Makes a separate installation under the given folder. Its rollback copy holds the
        // launcher, five files and the list, seven entries in all, each one a point where the
        // removal can be cut off.
        auto arrange = [&](const std::filesystem::path &apps) {
            lay_out_old_version(apps / "vx");
            auto rollback = apps / "vx.old";
            std::vector<std::string> names{"vx-launcher"};
            vt::write_file(rollback / "vx-launcher", "older launcher");
            for (int i = 1; i <= 5; ++i) {
                names.push_back("f" + std::to_string(i) + ".txt");
                vt::write_file(rollback / names.back(), "older file");
            }
            // Written last on purpose, so the tmpfs lists it first. If the list were removed
            // first, the files still there would look like the player's and later updates would
            // refuse to replace the folder.
            vt::write_installed_list(rollback, names);
        };
        // Counts the removals inside the rollback copy, and kills the install at one of them.
        auto removals = [](const std::filesystem::path &apps, std::size_t &seen,
                           std::size_t kill_at) {
            // `seen` is captured by reference, so the caller's counter has to outlive the returned
            // fault. The rollback path is a copy of its own.
            return vx::platform::ScopedRemovalFault(
                [&seen, kill_at, rollback = apps / "vx.old"](const std::filesystem::path &path) {
                    // The trailing slash leaves out the removal of the folder itself, and ++seen
                    // runs only for paths that match. A kill_at of 0 therefore never fires,
                    // because the count is at least 1 when it is compared.
                    if (path.string().starts_with(rollback.string() + "/") && ++seen == kill_at)
                        ::raise(SIGKILL);
                    // An empty error code lets the removal go ahead, so the hook counts without
                    // changing the outcome.
                    return std::error_code();
                });
        };

        std::size_t steps = 0;
        std::map<std::string, std::string> old, installed;
        {
            auto apps = disk / "whole" / "apps";
            arrange(apps);
            old = folder_snapshot(apps / "vx");
            // Has to stay alive until the install returns, because the hook applies only while
            // this object exists.
            auto counted = removals(apps, steps, 0);
            auto placed =
                install_package(archive, apps / "vx" / "vx-launcher", {.allow_exchange = false});
            ASSERT_TRUE(placed) << placed.error();
            installed = folder_snapshot(apps / "vx");
            EXPECT_EQ(folder_snapshot(apps / "vx.old"), old);
        }
        // Seven is the number of entries arrange() puts into the rollback copy. Fewer would mean
        // that some removals went unseen and that the loop below skipped them.
        ASSERT_GE(steps, 7u);

        for (std::size_t kill_at = 1; kill_at <= steps; ++kill_at) {
            // Each run has its own folder on the shared disk, named after the step it is killed
            // at, so leftovers of one run cannot reach another.
            auto apps = disk / std::to_string(kill_at) / "apps";
            auto executable = apps / "vx" / "vx-launcher";
            arrange(apps);
            // The counter and the hook are made inside the child, so the parent's own recovery
            // afterwards runs without a fault in place.
            EXPECT_EXIT(
                {
                    std::size_t seen = 0;
                    auto killing = removals(apps, seen, kill_at);
                    (void)install_package(archive, executable, {.allow_exchange = false});
                    std::_Exit(0);
                },
                ::testing::KilledBySignal(SIGKILL), "");

            // The next start finishes the removal and keeps the replaced version.
            auto recovered = recover_interrupted_install(executable);
            ASSERT_TRUE(recovered) << kill_at << ": " << recovered.error();
            EXPECT_EQ(folder_snapshot(apps / "vx"), installed) << kill_at;
            // The rollback copy must end up as the version just replaced. Neither the half-removed
            // older files nor a mixture of the two may remain under that name.
            EXPECT_EQ(folder_snapshot(apps / "vx.old"), old) << kill_at;
            EXPECT_EQ(names_in(apps), (std::vector<std::string>{"vx", "vx.old"})) << kill_at;
            // And a later update is not held up by it.
            EXPECT_TRUE(check_install_target(executable)) << kill_at;
        }
    });
    // Checked outside the callback, because a setup that failed would have skipped all the
    // expectations in it and let the test pass.
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(mounted, "");
}
