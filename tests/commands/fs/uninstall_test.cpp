// uninstall_channel through the dispatcher: what is removed and kept, the missing-folder path,
// every refusal (nothing touched), and what a removal never follows or enters.
#include "commands/fs/uninstall.h"
#include "launcher/game_state.h"
#include "patcher/patch_engine_state.h"
#include "platform/file_removal.h"
#include "state/state_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_mounts.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "verifier/verify_engine_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Gives each test a LIVE installation on disk, staging and session files for LIVE and TC, and a
// stored state that records both channels. A test changes one part of this, calls uninstall, and
// then compares the disk and stored() with what should be left. TC is there to show that removing
// one channel leaves the other alone.
class Uninstall : public ::testing::Test {
protected:
    // Must stay the first member: data and install are initialised from it, and members are
    // initialised in the order of their declaration.
    vt::TestApp app;
    fs::path data = *app.app().app_data_dir();
    fs::path install = app.root() / "Games/Live";

    Uninstall() {
        vt::write_file(install / "DAZAvo.exe", "MZ");
        vt::write_file(install / "data/a.pak", "x");
        for (auto channel : {"LIVE", "TC"}) {
            vt::write_file(data / "staging" / channel / "part.bin", "x");
            vt::write_file(data / "session" / (std::string(channel) + ".json"), "{}");
        }
        record("LIVE", install.string());
        // Only the record of TC is made; its game folder is never created.
        record("TC", (app.root() / "Games/TC").string());
    }

    // Records a path and an installed build together, replacing what the channel had, so a test
    // can call it again to change the path or restore the build. The ASSERT leaves only this
    // helper: the caller goes on after a failure.
    void record(const std::string &channel, const std::string &path) {
        auto saved = state::update_local_state(app.app(), [&](state::LocalState &s) {
            s.install_paths[channel] = path;
            s.installed_manifests[channel] = {"1.0", "b1", "h"};
        });
        ASSERT_TRUE(saved) << saved.error();
    }

    dispatch::Reply uninstall(const std::string &channel, const std::string &path) {
        return app.invoke("uninstall_channel", Json{{"channel", channel}, {"installPath", path}});
    }

    // Returns a newly loaded copy, so a value kept from before an uninstall does not show what the
    // uninstall changed.
    state::LocalState stored() { return *state::load_local_state(app.app()); }

    // Nothing of the channel was touched.
    void expect_untouched() {
        // Checks a file inside the data folder, not DAZAvo.exe, and does not look at
        // installed_manifests. A test that cares about either has to check it itself.
        EXPECT_TRUE(fs::exists(install / "data/a.pak"));
        EXPECT_TRUE(fs::exists(data / "staging/LIVE/part.bin"));
        EXPECT_TRUE(fs::exists(data / "session/LIVE.json"));
        EXPECT_EQ(stored().install_paths.count("LIVE"), 1u);
    }
};

} // namespace

TEST_F(Uninstall, RemovesTheFolderStagingSessionAndState) {
    vt::write_file(app.root() / "outside/keep.txt", "keep");
    // The link lies inside the folder being removed and points outside it. The link itself has to
    // go, while keep.txt behind it must survive.
    fs::create_directory_symlink(app.root() / "outside", install / "linked");
    vt::LogCapture logs;
    auto reply = uninstall("LIVE", install.string());
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(vt::read_file(app.root() / "outside/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(data / "staging/LIVE"));
    EXPECT_FALSE(fs::exists(data / "session/LIVE.json"));
    EXPECT_TRUE(fs::exists(data / "staging/TC/part.bin"));
    EXPECT_TRUE(fs::exists(data / "session/TC.json"));
    auto state = stored();
    EXPECT_EQ(state.install_paths.count("LIVE"), 0u);
    EXPECT_EQ(state.installed_manifests.count("LIVE"), 0u);
    EXPECT_EQ(state.install_paths.count("TC"), 1u);
    // The warning comes before the success line, so the log names the folder even if the removal
    // never finishes.
    EXPECT_EQ(logs.lines(kFsLog),
              (std::vector<std::string>{
                  "WARN uninstall_channel: removing install directory — channel=LIVE, path=" +
                      install.string(),
                  "INFO uninstall_channel: successfully uninstalled channel=LIVE"}));
}

TEST_F(Uninstall, AManifestAloneMarksAnInstallationAndTheRecordedPathMayBeWrittenDifferently) {
    // With the executable gone, .manifest.json is the only thing left that marks the folder as a
    // game installation.
    fs::remove(install / "DAZAvo.exe");
    vt::write_file(install / ".manifest.json", "{}");
    // The record ends in a slash and the argument below uses backslashes. Both have to be
    // recognised as the same folder, or the uninstall would be refused as not the recorded one.
    record("LIVE", install.string() + "/");
    std::string backslashed = install.string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    auto reply = uninstall("LIVE", backslashed);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_FALSE(fs::exists(install));
}

TEST_F(Uninstall, AMissingFolderOnlyClearsTheState) {
    fs::remove_all(install);
    vt::LogCapture logs;
    // The second round runs when LIVE is no longer recorded. It must still succeed, so a missing
    // folder has to be answered without asking for a matching record.
    for (int i = 0; i < 2; ++i) {
        auto reply = uninstall("LIVE", install.string());
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, "null");
    }
    EXPECT_EQ(stored().install_paths.count("LIVE"), 0u);
    // Staging and session files stay on this path; only the stored state is cleared.
    EXPECT_TRUE(fs::exists(data / "staging/LIVE/part.bin"));
    EXPECT_TRUE(fs::exists(data / "session/LIVE.json"));
    // Only the first line is compared because the loop made two calls under the same capture.
    EXPECT_EQ(logs.lines(kFsLog).front(),
              "INFO uninstall_channel: directory does not exist, clearing state only — " +
                  install.string());
}

TEST_F(Uninstall, RefusalsTouchNothing) {
    // The folder is recorded for its channel, so the missing executable and manifest are the
    // reason left for refusing it.
    vt::write_file(app.root() / "Games/Empty/readme.txt", "x");
    record("EMPTY", (app.root() / "Games/Empty").string());
    EXPECT_EQ(error_text(uninstall("EMPTY", (app.root() / "Games/Empty").string())),
              "Directory does not appear to be a game install (no DAZAvo.exe or .manifest.json): " +
                  (app.root() / "Games/Empty").string());
    EXPECT_TRUE(fs::exists(app.root() / "Games/Empty/readme.txt"));

    // The channel name becomes part of the staging and session paths. With "..", staging/.. would
    // be the whole data folder, and with an empty name it would be the staging folder of every
    // channel.
    for (std::string channel : {"..", "a/b", "a\\b", ""})
        EXPECT_TRUE(
            error_text(uninstall(channel, install.string())).starts_with("Invalid channel name"))
            << channel;

    // Not the folder recorded for the channel.
    auto other = app.root() / "Games/Other";
    // The executable makes this look like a real installation, so the refusal has to come from the
    // comparison with the recorded path.
    vt::write_file(other / "DAZAvo.exe", "MZ");
    EXPECT_EQ(error_text(uninstall("LIVE", other.string())),
              "Refusing to uninstall " + other.string() +
                  ": it is not the recorded install folder of channel LIVE");
    EXPECT_TRUE(
        error_text(uninstall("live", install.string())).starts_with("Refusing to uninstall"))
        << "channel keys are compared exactly";
    // A long channel name is quoted short.
    EXPECT_EQ(error_text(uninstall(std::string(100, 'C') + "END", install.string())),
              "Refusing to uninstall " + install.string() +
                  ": it is not the recorded install folder of channel " + std::string(64, 'C') +
                  "…")
        << "the excerpt of 64 characters and an ellipsis";
    EXPECT_TRUE(fs::exists(other / "DAZAvo.exe"));

    // The home folder and any folder that holds the launcher's data, even when recorded.
    for (auto folder : {*app.app().home_dir(), app.root()}) {
        // The executable and the record let the folder pass the other checks, so that only the
        // protection of these folders can refuse it.
        vt::write_file(folder / "DAZAvo.exe", "MZ");
        record("HOME", folder.string());
        EXPECT_TRUE(error_text(uninstall("HOME", folder.string()))
                        .starts_with("Refusing to uninstall " + folder.string() +
                                     ": it is or contains a system, home or launcher data folder"))
            << folder;
        EXPECT_TRUE(fs::exists(folder / "DAZAvo.exe"));
    }
    // One check at the end covers all the refusals above, since none of them may touch LIVE.
    expect_untouched();
}

TEST_F(Uninstall, RefusedWhileAClientOfTheChannelOrAnyDownloadOrVerificationRuns) {
    auto &game = app.app().state<launcher::GameLauncherState>();
    // The two records differ only in the case of the channel name. No process is started for them:
    // the refusal has to come from the table.
    ASSERT_TRUE(game.snapshot.with([](launcher::GameStateSnapshot &s) {
        s.clients.push_back({4242, "live", "1.0", "2025-01-01T00:00:00Z"});
        s.clients.push_back({4243, "LIVE", "1.0", "2025-01-01T00:00:00Z"});
    }));
    EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
              "Cannot uninstall while game clients are running on this channel. Close all game "
              "clients first.");
    // Removes the LIVE record, which was added last. The one for "live" stays until the end of the
    // test, where it must not block an uninstall of LIVE.
    ASSERT_TRUE(game.snapshot.with([](launcher::GameStateSnapshot &s) { s.clients.pop_back(); }));

    auto &patch = app.app().state<patcher::PatchEngineState>();
    // The flag is set by hand, without starting the engine, and cleared before the next check so
    // that each refusal has a single cause.
    patch.running = true;
    EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
              "Cannot uninstall while a download, repair or verification is running");
    patch.running = false;
    auto &verify = app.app().state<verifier::VerifyEngineState>();
    verify.running = true;
    EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
              "Cannot uninstall while a download, repair or verification is running");
    verify.running = false;
    expect_untouched();

    ASSERT_TRUE(uninstall("LIVE", install.string()).ok) << "a client of another channel (live)";
}

TEST_F(Uninstall, AFailedRemovalKeepsStagingSessionAndState) {
    // The hook is asked about a path before it is removed. A non-zero code makes that removal
    // fail, and an empty one lets it go ahead. Here only a.pak is held, so other entries may
    // already be gone by then, which expect_untouched allows for.
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "a.pak" ? std::error_code(EBUSY, std::system_category())
                                          : std::error_code();
    });
    EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
              "Failed to remove install directory: Device or resource busy (os error 16)");
    expect_untouched();
}

TEST_F(Uninstall, ARemovalThatFailsAtItsFirstEntryChangesNoRecord) {
    // Every path fails, so the removal stops at the first entry it tries and the folder is still
    // whole.
    platform::ScopedRemovalFault held(
        [](const fs::path &) { return std::error_code(EACCES, std::system_category()); });
    EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
              "Failed to remove install directory: Permission denied (os error 13)");
    expect_untouched();
    // The installed build may be forgotten only once files are gone. Compare the test below, where
    // the removal stops half-way and the build is dropped.
    EXPECT_EQ(stored().installed_manifests.count("LIVE"), 1u) << "nothing was removed";
}

// Another program changes the folder while it is removed: a folder swapped for a link to one
// outside, an entry added to a folder already read. The removal stops there without touching
// anything outside, says what happened and what the player can do, and forgets the installed
// build, whose files are no longer whole, while the folder stays recorded for another attempt.
TEST_F(Uninstall, AFolderThatChangesWhileItIsRemovedStopsTheRemovalWithAClearAnswer) {
    struct Case {
        const char *name;
        std::function<void()> change; // run once, when a.pak is about to be removed
        const char *entry;            // the entry at which the removal stops
        const char *reason;
    };
    const fs::path outside = app.root() / "outside";
    // The changes capture outside and install by reference and run later, from inside the removal,
    // so both must outlive the loop.
    const std::vector<Case> cases{
        {"a folder swapped for a link",
         [&] {
             // The real folder is moved away first to free its name for the link. The removal is
             // already working inside data at that moment, and following the link would lead it to
             // keep.txt.
             fs::rename(install / "data", app.root() / "moved-away");
             fs::create_directory_symlink(outside, install / "data");
         },
         "data", "Not a directory"},
        {"an entry added to a folder already read",
         [&] { vt::write_file(install / "data/late.txt", "late"); }, "data", "Directory not empty"},
    };
    for (const auto &c : cases) {
        // Clears what the previous case left. remove_all deletes a link without following it, so
        // outside is not emptied by this.
        fs::remove_all(install);
        fs::remove_all(app.root() / "moved-away");
        vt::write_file(install / "DAZAvo.exe", "MZ");
        vt::write_file(install / "data/a.pak", "x");
        vt::write_file(outside / "keep.txt", "keep");
        // Puts back the build that the previous case made the launcher forget. Without it, the
        // count of 0 checked below would hold for the second case whatever the uninstall did.
        record("LIVE", install.string());
        bool changed = false;
        platform::ScopedRemovalFault change([&](const fs::path &path) {
            // exchange returns the old value, so the change runs at the first a.pak and not again.
            // The name is tested first, so other paths do not use up the one run.
            if (path.filename() == "a.pak" && !std::exchange(changed, true))
                c.change();
            // The hook itself never reports a failure; the error in the answer comes from the
            // changed file system.
            return std::error_code();
        });
        vt::LogCapture logs;
        EXPECT_EQ(error_text(uninstall("LIVE", install.string())),
                  "Failed to remove install directory: " + install.string() +
                      " changed while it was being removed (" + (install / c.entry).string() +
                      ": " + c.reason +
                      "). The uninstall stopped there and touched nothing outside the folder, "
                      "but some of the game's files are already gone. Close any program that "
                      "uses the folder, then uninstall again or delete what is left yourself.")
            << c.name;
        EXPECT_EQ(vt::read_file(outside / "keep.txt"), "keep") << c.name;
        EXPECT_TRUE(fs::exists(data / "staging/LIVE/part.bin")) << c.name;
        EXPECT_TRUE(fs::exists(data / "session/LIVE.json")) << c.name;
        auto state = stored();
        // The path has to stay recorded because an uninstall is refused for a folder that is not
        // the recorded one, and the player is told to try again.
        EXPECT_EQ(state.install_paths.count("LIVE"), 1u) << c.name;
        EXPECT_EQ(state.installed_manifests.count("LIVE"), 0u)
            << c.name << ": the recorded build is no longer on disk";
        EXPECT_EQ(state.installed_manifests.count("TC"), 1u) << c.name;
        // Only the start of the line is matched, so the test does not fix what was counted or
        // which entry is named after it.
        auto lines = logs.lines(kFsLog);
        EXPECT_EQ(std::ranges::count_if(lines,
                                        [](const std::string &line) {
                                            return line.starts_with(
                                                "WARN uninstall_channel: removal stopped after");
                                        }),
                  1)
            << c.name;
    }
}

TEST_F(Uninstall, AMountInsideTheFolderIsLeftAndReported) {
    vt::write_file(app.root() / "elsewhere/kept.txt", "kept");
    fs::create_directories(install / "mnt");
    // Returns an empty string when the mounts could be made, and otherwise the reason. The ASSERTs
    // inside leave only the lambda, so the checks after it still run.
    auto refusal = vt::in_private_mounts([&] {
        ASSERT_EQ(vt::bind_mount(app.root() / "elsewhere", install / "mnt"), "");
        // Called here: the mount is seen only by this thread.
        auto result = commands::fs::uninstall_channel(app.app(), "LIVE", install.string());
        // The answer is an error even though the rest of the folder is removed, because the
        // mounted part had to be left.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "Failed to remove install directory: " + (install / "mnt").string() +
                      " lies on another file system and was left in place");
        // Read while the mount is still visible; the check after the lambda reads the same file
        // through its own folder.
        EXPECT_EQ(vt::read_file(install / "mnt/kept.txt"), "kept");
    });
    ASSERT_EQ(refusal, "") << "this test mounts file systems: run it as root";
    EXPECT_EQ(vt::read_file(app.root() / "elsewhere/kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(install / "data")) << "the rest of the folder is removed";
    EXPECT_TRUE(fs::exists(data / "staging/LIVE/part.bin"));
    EXPECT_TRUE(fs::exists(data / "session/LIVE.json"));
    // The folder still exists with the mount point in it, so the channel keeps its record.
    EXPECT_EQ(stored().install_paths.count("LIVE"), 1u);
}

TEST_F(Uninstall, LinksStandingForTheStagingAndSessionFoldersAreNotFollowed) {
    // The names match what the uninstall would reach through the links: staging/LIVE would lead to
    // elsewhere/LIVE, and session/LIVE.json to elsewhere/LIVE.json.
    vt::write_file(app.root() / "elsewhere/LIVE/part.bin", "x");
    vt::write_file(app.root() / "elsewhere/LIVE.json", "{}");
    for (auto name : {"staging", "session"}) {
        fs::remove_all(data / name);
        fs::create_directory_symlink(app.root() / "elsewhere", data / name);
    }
    auto reply = uninstall("LIVE", install.string());
    // The links do not make the uninstall fail; it succeeds and leaves what lies behind them.
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_FALSE(fs::exists(install));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE/part.bin"));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE.json"));
}
