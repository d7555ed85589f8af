// start_patch, pause_patch, resume_patch, cancel_patch and get_patch_session through the
// dispatcher against the loopback update server: installing, staying up to date, updating with
// removals, the refusals, pausing and cancelling mid-file, retries, and the single-run guard.
#include "launcher/game_state.h"
#include "patcher/download_session.h"
#include "patcher/downloader_timing.h"
#include "patcher/install_queries.h"
#include "patcher/manifest.h"
#include "patcher/manifest_updater.h"
#include "patcher/patch_engine_state.h"
#include "state/state_store.h"
#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/release_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The order counts: the tests rely on the files being fetched one after another as listed, so a
// run stopped inside data/a.pak has finished DAZAvo.exe and has not asked for data/b.pak.
const std::vector<vt::ReleaseFile> kRelease{
    {"DAZAvo.exe", "exe-bytes"},
    {"data/a.pak", std::string(1000, 'a')},
    {"data/b.pak", "bee"},
};
// The sum is 1012, the figure that the plan's log lines and the disk space error must show.
constexpr std::uint64_t kReleaseBytes = 9 + 1000 + 3;

// Drives the real commands against a loopback server. The waits between download attempts are
// replaced by a recorder, so retries cost no time, and a test can hook into a wait to act in the
// middle of it.
class PatchCommands : public ::testing::Test {
protected:
    vt::UpdateServer server;
    vt::ScopedEnv env{"UPDATER_API_URL", server.base_url()};

    // Declared before the application, whose tasks use them until it has waited for them all.
    std::mutex waits_mutex;
    // Appended to under waits_mutex by the running patch; the test reads it once start_patch has
    // returned.
    std::vector<milliseconds> waits;
    // Read without a lock by the running patch, so a test must set it before it starts the run.
    std::function<void(const std::atomic<bool> &cancel)> during_wait;
    // Stands in for the wait before a retry: it notes the length asked for and returns at once,
    // unless during_wait holds it.
    patcher::ScopedDownloadTiming timing{
        {{}, [this](milliseconds wait, const std::atomic<bool> &cancel) {
             {
                 // The inner block releases the mutex before during_wait is called, since that
                 // hook may block for as long as the test wants.
                 std::lock_guard lock(waits_mutex);
                 waits.push_back(wait);
             }
             if (during_wait)
                 during_wait(cancel);
         }}};

    vt::TestApp app;
    // The fixture does not create this folder, so a first run must make it, parents included.
    fs::path dir = app.root() / "Vexmoor" / "Live";

    Json args(const std::string &channel = "LIVE") const {
        return Json{{"channel", channel}, {"installPath", dir.string()}};
    }
    dispatch::Reply start(const std::string &channel = "LIVE") {
        return app.invoke("start_patch", args(channel));
    }
    // Publishes the release with its manifest answer held behind a gate the test opens.
    std::shared_ptr<vt::Gate> publish_release_with_held_manifest() {
        // The files themselves answer at once; only the manifest is held. A run started now stays
        // in its manifest fetch, already marked as running, until the gate is opened.
        auto manifest = vt::release_manifest(server, kRelease);
        for (const auto &f : kRelease)
            server.on(vt::release_route(f.path), vt::Reply::ok(f.content));
        auto gate = std::make_shared<vt::Gate>();
        auto held = vt::Reply::json(manifest);
        held.gate = gate;
        server.on("/updater/manifest.json", held);
        return gate;
    }

    std::future<dispatch::Reply> start_async(const std::string &channel = "LIVE") {
        // start_patch answers only when its run is over, so steering a run needs it on a thread of
        // its own. The channel is copied because the call can outlive the argument.
        return std::async(std::launch::async, [this, channel] { return start(channel); });
    }
    // The same object that the running commands use, so flags set here are seen by the run and the
    // reverse.
    patcher::PatchEngineState &engine() { return app.app().state<patcher::PatchEngineState>(); }
    fs::path session_file(const std::string &channel = "LIVE") {
        // Each channel has its own file, named after the channel as given.
        return app.app().app_data_dir().value() / "session" / (channel + ".json");
    }
    state::LocalState local_state() { return state::load_local_state(app.app()).value(); }
    std::size_t requests_for(const std::string &path) {
        return server.request_count(vt::release_route(path));
    }
    // Builds the expected manifest with the product's own parser and planner. Comparing with it
    // shows that the right plan was written to disk, not that the parsing is right.
    patcher::Manifest target_of(const Json &manifest, const std::string &channel = "LIVE") {
        return patcher::build_updater_plan(patcher::parse_updater_manifest(manifest.dump()).value(),
                                           channel);
    }
    // The gated body of one release file: pieces of 10 bytes, each let through by the test.
    std::shared_ptr<vt::Gate> gate_file(const std::string &path, const std::string &content) {
        auto gate = std::make_shared<vt::Gate>();
        auto reply = vt::Reply::ok(content);
        reply.piece_size = 10;
        reply.gate = gate;
        // Replaces the plain answer for this route, so it has to come after publish_release, which
        // would put the plain one back.
        server.on(vt::release_route(path), reply);
        return gate;
    }
    // Finds leftover parts of downloads at any depth. The install folder must exist, as the
    // iterator throws otherwise.
    std::vector<fs::path> tmp_files() {
        std::vector<fs::path> out;
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".tmp")
                out.push_back(e.path());
        return out;
    }
    // How many progress events a run sends is not fixed, so the tests compare the sequence of the
    // others.
    std::vector<std::string> non_progress_events() {
        std::vector<std::string> out;
        for (const auto &name : app.event_names())
            if (name != "patch:progress")
                out.push_back(name);
        return out;
    }
};

} // namespace

TEST_F(PatchCommands, InstallsIntoAnEmptyFolderThenReportsUpToDateWithoutWriting) {
    auto manifest = vt::publish_release(server, kRelease);
    vt::LogCapture logs;

    auto reply = start();
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    for (const auto &f : kRelease)
        EXPECT_EQ(vt::read_file(dir / f.path), f.content) << f.path;
    auto target = target_of(manifest);
    // The manifest on disk must match the target to the byte.
    EXPECT_EQ(vt::read_file(dir / ".manifest.json"), patcher::manifest_to_pretty_text(target));
    auto installed = local_state().installed_manifests;
    ASSERT_TRUE(installed.contains("LIVE"));
    EXPECT_EQ(installed["LIVE"],
              (state::InstalledManifestInfo{std::string(vt::kReleaseVersion), "updater", ""}));
    // The session exists only for resuming, so a completed run leaves it neither in the stored
    // state nor as a file.
    EXPECT_FALSE(local_state().download_session);
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_FALSE(engine().running);

    auto names = app.event_names();
    // A lower bound only: the completion event and at least three others, which the next check
    // shows to be progress.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:complete"});
    EXPECT_EQ(names.back(), "patch:complete");
    auto complete = app.payloads("patch:complete")[0];
    EXPECT_EQ(complete["channel"], "LIVE");
    EXPECT_EQ(complete["version"], vt::kReleaseVersion);
    EXPECT_EQ(complete["filesPatched"], 3);
    // The duration varies from run to run, so only its type is checked.
    EXPECT_TRUE(complete["duration"].is_number_float());
    auto lines = logs.of(kPatchLog);
    // Stops the test here if lines are absent, as the indexing below would otherwise read past the
    // end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "INFO Patch plan: 3 adds, 0 modifies, 0 removes, 1012 bytes");
    EXPECT_EQ(lines[1], "INFO Created install directory: " + dir.string());
    EXPECT_EQ(lines[2], "INFO All files downloaded and verified");
    EXPECT_TRUE(lines[3].starts_with("INFO Patch complete: 3 files in ")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("s"));

    // A second run finds every file in place: one request, one event, nothing written.
    auto manifest_time = fs::last_write_time(dir / ".manifest.json");
    auto state_before = local_state();
    server.clear_requests();
    app.clear_events();
    logs.clear();
    ASSERT_TRUE(start().ok);
    // The only request is for the manifest: whether the files are in place is found out on disk.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/updater/manifest.json");
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "VexmoorLauncher/1.0");
    ASSERT_EQ(app.event_names(), std::vector<std::string>{"patch:complete"});
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 0);
    EXPECT_EQ(fs::last_write_time(dir / ".manifest.json"), manifest_time);
    EXPECT_EQ(local_state(), state_before);
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_EQ(logs.of(kPatchLog),
              std::vector<std::string>{"INFO No changes needed — already up to date (3 files "
                                       "verified on disk)"});
}

// A missing file makes the whole target planned again: the loop keeps what is intact and fetches
// the rest, so a damaged file of the right size is mended in the same run.
TEST_F(PatchCommands, AMissingFilePlansTheWholeTargetAndMendsADamagedOne) {
    vt::publish_release(server, kRelease);
    ASSERT_TRUE(start().ok);
    fs::remove(dir / "DAZAvo.exe");
    // Both texts have three bytes, so a look at sizes cannot tell them apart. The warning below
    // accordingly counts only the missing file.
    vt::write_file(dir / "data/b.pak", "bez"); // the right size, another digest
    server.clear_requests();
    app.clear_events();
    vt::LogCapture logs;

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(vt::read_file(dir / "DAZAvo.exe"), "exe-bytes");
    EXPECT_EQ(vt::read_file(dir / "data/b.pak"), "bee");
    // The manifest, DAZAvo.exe and data/b.pak. The intact data/a.pak is planned as well but not
    // requested.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(requests_for("DAZAvo.exe"), 1u);
    EXPECT_EQ(requests_for("data/a.pak"), 0u);
    EXPECT_EQ(requests_for("data/b.pak"), 1u);
    // Counts the files planned, not those fetched: data/a.pak was kept and is still one of the
    // three.
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 3);
    EXPECT_TRUE(fs::exists(dir / ".manifest.json"));
    auto lines = logs.of(kPatchLog);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "WARN Manifest says up-to-date but 1 of 3 files are missing on disk — "
                        "forcing fresh install");
    // The announced size is that of the whole target, 1012 bytes, although only 9 + 3 = 12 bytes
    // are then transferred.
    EXPECT_EQ(lines[1], "INFO Fresh plan: 3 adds, 1012 bytes to download");
    EXPECT_EQ(lines[2], "INFO Patch plan: 3 adds, 0 modifies, 0 removes, 1012 bytes");
}

// A channel manifest that lists no file (an empty list, or no entry with an address) is refused
// like one without a list: nothing installed is removed.
TEST_F(PatchCommands, AManifestWithoutFilesIsRefusedAndRemovesNothing) {
    vt::publish_release(server, kRelease);
    ASSERT_TRUE(start().ok);
    const Json expected{{"code", "MANIFEST_MISMATCH"},
                        {"message", "Updater manifest has no usable file list: it lists no file "
                                    "to install"},
                        {"detail", nullptr},
                        {"recoverable", true}};
    // The first manifest has an empty list. The second has an entry whose url is no address, which
    // leaves nothing to install either.
    for (const Json &manifest :
         {Json{{"updatedAt", "2026-01-01T00:00:00Z"}, {"files", Json::array()}},
          Json{{"updatedAt", "2026-01-01T00:00:00Z"},
               {"files",
                Json::array({Json{{"name", "DAZAvo.exe"}, {"url", "TODO_UPLOAD_URL"}}})}}}) {
        SCOPED_TRACE(manifest.dump());
        server.set_manifest("/manifest.json", manifest);
        app.clear_events();
        EXPECT_EQ(Json::parse(error_text(start())), expected);
        // The refusal comes back in the reply alone, without a patch:error event.
        EXPECT_TRUE(app.events().empty());
        // Taken as a real target, an empty list would turn the three installed files into
        // removals, so their contents are checked after each refusal.
        for (const auto &f : kRelease)
            EXPECT_EQ(vt::read_file(dir / f.path), f.content) << f.path;
        EXPECT_TRUE(fs::exists(dir / ".manifest.json"));
        EXPECT_FALSE(engine().running);
    }
}

// A file of the wrong size fails the page's remote check; the up-to-date check must see it too,
// or Play would call start_patch, hear "up to date" and try again for ever.
TEST_F(PatchCommands, AFileOfTheWrongSizeIsFetchedSoThePlayCheckPasses) {
    vt::publish_release(server, kRelease);
    ASSERT_TRUE(start().ok);
    // Two bytes in place of three: the file exists, so only its size gives it away.
    vt::write_file(dir / "data/b.pak", "be");
    // The same question is put before and after the repair. The version in it is current
    // throughout, so the files alone decide the change.
    Json check{{"channel", "LIVE"},
               {"installPath", dir.string()},
               {"installedVersion", vt::kReleaseVersion}};
    auto before = Json::parse(app.invoke("check_install_state_remote", check).json);
    EXPECT_EQ(before["wrongSizeFiles"], 1);
    EXPECT_EQ(before["filesValid"], false);
    server.clear_requests();
    app.clear_events();
    vt::LogCapture logs;

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(vt::read_file(dir / "data/b.pak"), "bee");
    EXPECT_EQ(requests_for("data/b.pak"), 1u);
    // The manifest and the one damaged file; the two intact files are planned again but not
    // fetched.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 3);
    // With a wrong size involved, the warning gives both counts, unlike the shorter text used when
    // files are only missing.
    EXPECT_EQ(logs.of(kPatchLog)[0],
              "WARN Manifest says up-to-date but 1 of 3 files are missing or of the wrong size on "
              "disk (0 missing, 1 wrong size) — forcing fresh install");
    auto after = Json::parse(app.invoke("check_install_state_remote", check).json);
    EXPECT_EQ(after["filesValid"], true);
    EXPECT_EQ(after["state"], "installed-current");
}

TEST_F(PatchCommands, AnUpdateFetchesChangesRemovesDroppedFilesAndReportsALockedOne) {
    auto v1 = kRelease;
    v1.push_back({"old.dll", "old"});
    v1.push_back({"gone.txt", "gone"});
    // The date supplies the version, so an earlier one makes this a different release from the
    // next, which is published with the default date.
    vt::publish_release(server, v1, "/manifest.json", "2025-01-01T00:00:00Z");
    ASSERT_TRUE(start().ok);
    // A dropped file that cannot be deleted (a folder stands in for a file held open).
    fs::remove(dir / "old.dll");
    // A folder that is not empty cannot be removed like a file, so the deletion fails on any run,
    // without a second process to hold the file open.
    fs::create_directories(dir / "old.dll" / "inside");

    // Against v1 this is one change, data/b.pak, and two removals, old.dll and gone.txt.
    std::vector<vt::ReleaseFile> v2{kRelease[0], kRelease[1], {"data/b.pak", "new bee"}};
    auto manifest = vt::publish_release(server, v2);
    server.clear_requests();
    app.clear_events();
    vt::LogCapture logs;

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(vt::read_file(dir / "data/b.pak"), "new bee");
    // The manifest and data/b.pak: unchanged files are not fetched again.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(requests_for("data/b.pak"), 1u);
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_TRUE(fs::exists(dir / "old.dll"));
    // A file that cannot be removed is reported and passed over; the run still completes.
    EXPECT_EQ(non_progress_events(),
              (std::vector<std::string>{"patch:locked-file", "patch:complete"}));
    EXPECT_EQ(to_compact(app.payloads("patch:locked-file")[0]),
              to_compact(Json{{"path", "Path: " + (dir / "old.dll").string()}}));
    // Removals do not count as patched files, and the 7 bytes in the plan line are the length of
    // "new bee".
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 1);
    EXPECT_EQ(logs.of(kPatchLog)[0], "INFO Patch plan: 0 adds, 1 modifies, 2 removes, 7 bytes");
    EXPECT_EQ(logs.of("vx_launcher_lib::patcher::applier"),
              std::vector<std::string>{"WARN Failed to remove " + (dir / "old.dll").string() +
                                       ": Is a directory (os error 21)"});
    // The new manifest is saved although old.dll is still on disk, so that leftover is no longer
    // listed in it.
    EXPECT_EQ(vt::read_file(dir / ".manifest.json"),
              patcher::manifest_to_pretty_text(target_of(manifest)));

    // Removals only: nothing to download passes even a full disk.
    vt::publish_release(server, {kRelease[0]}, "/manifest.json", "2025-03-01T00:00:00Z");
    // The query now reports no free space at all, which is enough for a plan of 0 bytes.
    patcher::ScopedDiskFreeBytes full([](std::string_view) { return 0; });
    app.clear_events();
    ASSERT_TRUE(start().ok);
    EXPECT_FALSE(fs::exists(dir / "data/a.pak"));
    EXPECT_EQ(app.event_names().back(), "patch:complete");
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 0);
    // The version is the release date with its colons turned into dashes.
    EXPECT_EQ(local_state().installed_manifests["LIVE"].version, "2025-03-01T00-00-00Z");
}

TEST_F(PatchCommands, RefusalsChangeNoFlagAndFetchNothing) {
    // Both flags are set beforehand because an accepted start clears an earlier pause. Finding
    // them still set at the end proves that the refusals come before that reset.
    engine().paused = true;
    engine().cancel_requested = true;
    struct Case {
        std::string channel, path, error;
    };
    // The first case has both values blank and gets the path error, so the path is checked first.
    // The ideographic space U+3000 counts as blank too. Channel names with a slash, a backslash, a
    // colon or a parent folder are refused.
    std::vector<Case> cases{
        {"", "  \t ", "Install path cannot be empty"},
        {"LIVE", "\u3000", "Install path cannot be empty"},
        {" \t", dir.string(), "Channel cannot be empty"},
        {"../LIVE", dir.string(), "Invalid channel name: ../LIVE"},
        {"a/b", dir.string(), "Invalid channel name: a/b"},
        {"a\\b", dir.string(), "Invalid channel name: a\\b"},
        {"C:", dir.string(), "Invalid channel name: C:"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(error_text(app.invoke("start_patch",
                                        Json{{"channel", c.channel}, {"installPath", c.path}})),
                  c.error);
    }
    // Reading a session applies the same rule to the channel, whose name becomes part of the
    // session file's path.
    EXPECT_EQ(error_text(app.invoke("get_patch_session", Json{{"channel", "../x"}})),
              "Invalid channel name: ../x");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(engine().paused);
    EXPECT_TRUE(engine().cancel_requested);
    EXPECT_FALSE(engine().running);
}

TEST_F(PatchCommands, NoPatchOrRepairWhileAGameClientRunsOrItsTableIsPoisoned) {
    auto &game = app.app().state<launcher::GameLauncherState>();
    // One running client in the shared table is enough to block both commands.
    ASSERT_TRUE(game.snapshot.with([](launcher::GameStateSnapshot &s) {
        s.clients.push_back({4242, "LIVE", "v1", "2025-01-01T00:00:00Z"});
    }));
    // Set so that the check at the end can show that a refused start leaves the flag alone.
    engine().paused = true;
    // The report names a missing file, so the repair would have work to do and the refusal does
    // not come from an empty task.
    Json repair_args{{"channel", "LIVE"},
                     {"installPath", dir.string()},
                     {"report", Json{{"channel", "LIVE"},
                                     {"version", "v"},
                                     {"totalFiles", 1},
                                     {"okFiles", 0},
                                     {"missingFiles", {"a"}},
                                     {"corruptFiles", Json::array()},
                                     {"extraFiles", Json::array()},
                                     {"durationMs", 1}}}};
    EXPECT_EQ(error_text(start()), "Cannot patch while the game is running");
    EXPECT_EQ(error_text(app.invoke("start_repair", repair_args)),
              "Cannot repair while the game is running");
    // When the table cannot be read, the commands refuse with the lock's error and do not assume
    // that no game is running.
    game.snapshot.poison();
    EXPECT_EQ(error_text(start()), "Lock poisoned: poisoned lock: another task failed inside");
    EXPECT_EQ(error_text(app.invoke("start_repair", repair_args)),
              "Lock poisoned: poisoned lock: another task failed inside");
    EXPECT_TRUE(engine().paused);
    EXPECT_FALSE(engine().running);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PatchCommands, SteeringWithoutARun) {
    // Pausing and cancelling need a run to act on. Resuming does not: it clears the flag and
    // answers null even when nothing runs.
    EXPECT_EQ(error_text(app.invoke("pause_patch")), "No patch operation is running");
    EXPECT_EQ(error_text(app.invoke("cancel_patch")), "No patch operation is running");
    engine().paused = true;
    vt::LogCapture logs;
    EXPECT_EQ(app.invoke("resume_patch").json, "null");
    EXPECT_FALSE(engine().paused);
    EXPECT_EQ(logs.of(kPatchLog), std::vector<std::string>{"INFO Patch resume requested"});
    // Without a saved session the answer is null, not an error.
    EXPECT_EQ(app.invoke("get_patch_session", Json{{"channel", "LIVE"}}).json, "null");
}

TEST_F(PatchCommands, PathIsTrimmedAndTheChannelUsedAsGiven) {
    vt::publish_release(server, kRelease);
    auto reply = app.invoke("start_patch",
                            Json{{"channel", " tc "}, {"installPath", "  " + dir.string() + " "}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(vt::read_file(dir / "data/b.pak"), "bee");
    EXPECT_EQ(server.request_count("/updater/manifest.json"), 1u); // " TC " is not TC
    // The blanks around the channel survive into the event and into the key of the stored state,
    // while the path has lost its own.
    EXPECT_EQ(app.payloads("patch:complete")[0]["channel"], " tc ");
    EXPECT_TRUE(local_state().installed_manifests.contains(" tc "));
}

TEST_F(PatchCommands, TheChannelChoosesTheManifestFile) {
    const std::vector<vt::ReleaseFile> one{{"readme.txt", "r"}};
    // The same single file is published under each manifest, so later runs may find it in place.
    // That does not matter, as only the first request of a run is looked at.
    for (auto file : {"/manifest.json", "/manifest-tc.json", "/manifest-dev.json"})
        vt::publish_release(server, one, file);
    // Letter case is ignored, but the whole name must match: "Test" chooses manifest-tc.json,
    // while "testcenter" falls back to manifest.json like an unknown name.
    std::vector<std::pair<std::string, std::string>> cases{
        {"tc", "/updater/manifest-tc.json"},    {"Test", "/updater/manifest-tc.json"},
        {"ptu", "/updater/manifest-tc.json"},   {"Dev", "/updater/manifest-dev.json"},
        {"LIVE", "/updater/manifest.json"},     {"testcenter", "/updater/manifest.json"},
        {"anything", "/updater/manifest.json"},
    };
    for (const auto &[channel, path] : cases) {
        server.clear_requests();
        ASSERT_TRUE(start(channel).ok) << channel;
        ASSERT_GE(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].path, path) << channel;
    }
    // The address and the file name are joined as they are, so a slash at the end of the address
    // gives a double slash in the request.
    vt::ScopedEnv slash("UPDATER_API_URL", server.base_url() + "/");
    server.set_manifest("//manifest.json", vt::release_manifest(server, one));
    server.clear_requests();
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(server.requests()[0].path, "/updater//manifest.json");
}

TEST_F(PatchCommands, ManifestFailuresEndWithoutAnEvent) {
    const std::string unreachable =
        "The update server is temporarily unreachable. Please try again in a few minutes.";
    // Also checks that the install folder was not created: these failures come before anything is
    // written. The damaged local manifest at the end needs the folder, so it does not use this
    // helper.
    auto expect_error = [&](const Json &expected) {
        auto reply = start();
        EXPECT_EQ(Json::parse(error_text(reply)), expected);
        EXPECT_TRUE(app.events().empty());
        EXPECT_FALSE(engine().running);
        EXPECT_FALSE(fs::exists(dir));
    };
    server.on("/updater/manifest.json", vt::Reply::status_only(404));
    expect_error({{"code", "CDN_UNAVAILABLE"},
                  {"message", unreachable},
                  {"detail", "URL: " + server.base_url() + "/manifest.json, status: 404"},
                  {"recoverable", true}});

    // Valid JSON of the wrong kind: an array parses but is not the object a manifest must be.
    server.on("/updater/manifest.json", vt::Reply::ok("[1,2]", "application/json"));
    expect_error({{"code", "MANIFEST_MISMATCH"},
                  {"message", "Updater manifest is not a JSON object"},
                  {"detail", nullptr},
                  {"recoverable", true}});

    {
        auto closed = "http://127.0.0.1:" + std::to_string(vt::closed_loopback_port()) + "/updater";
        // Lives only in this block, so the publishing below is met by a run that reaches the test
        // server again.
        vt::ScopedEnv refused("UPDATER_API_URL", closed);
        expect_error({{"code", "CDN_UNAVAILABLE"},
                      {"message", unreachable},
                      {"detail", "URL: " + closed + "/manifest.json, status: connection failed"},
                      {"recoverable", true}});
    }

    vt::publish_release(server, kRelease);
    // Here the channel's manifest is fine and the installed one is broken. The error is marked as
    // not recoverable, unlike the three before it.
    vt::write_file(dir / ".manifest.json", "{not json");
    auto reply = Json::parse(error_text(start()));
    EXPECT_EQ(reply["code"], "STAGING_CORRUPT");
    EXPECT_EQ(reply["recoverable"], false);
    EXPECT_EQ(reply["detail"], (dir / ".manifest.json").string());
    EXPECT_TRUE(app.events().empty());
}

TEST_F(PatchCommands, NotEnoughSpaceIsAnErrorEventExactlyEnoughIsNot) {
    vt::publish_release(server, kRelease);
    std::uint64_t free = kReleaseBytes - 1;
    // The lambda holds the variable by reference, so changing it later changes the answer without
    // a new hook.
    patcher::ScopedDiskFreeBytes disk([&](std::string_view) { return free; });
    auto error = Json::parse(error_text(start()));
    EXPECT_EQ(error, (Json{{"code", "INSUFFICIENT_DISK"},
                           {"message", "Not enough disk space to install"},
                           {"detail", "Path: " + dir.string() +
                                          ", required: 1012 bytes, "
                                          "available: 1011 bytes"},
                           {"recoverable", false}}));
    // Unlike a failed manifest fetch, this refusal is also sent as an event, with the same content
    // as the reply.
    EXPECT_EQ(app.event_names(), std::vector<std::string>{"patch:error"});
    EXPECT_EQ(app.payloads("patch:error")[0], error);
    // Only the manifest was fetched: the space is checked before the first file.
    EXPECT_EQ(server.requests().size(), 1u);

    // 1012 bytes free for 1012 needed is accepted; the limit itself is enough.
    free = kReleaseBytes;
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(app.event_names().back(), "patch:complete");
}

TEST_F(PatchCommands, PauseInTheMiddleOfAFileThenResumeFetchesOnlyWhatIsLeft) {
    auto files = kRelease;
    // Thirty bytes make three pieces of 10 behind the gate, and the total becomes 9 + 30 + 3 = 42.
    files[1].content = std::string(30, 'a');
    vt::publish_release(server, files);
    auto gate = gate_file("data/a.pak", files[1].content);
    // A session left by an earlier release is replaced.
    patcher::DownloadSessionFile stale{"LIVE", "old-version", 5, {"feed"}, 5};
    ASSERT_TRUE(patcher::save_download_session(app.app().app_data_dir().value(), stale));

    auto running = start_async();
    // Lets one piece through, then waits until the server is held up before the second, so the
    // pause lands inside the file for certain.
    gate->open(1);
    ASSERT_TRUE(gate->wait_until_waiting(1));
    EXPECT_EQ(app.invoke("pause_patch").json, "null"); // answers while start_patch runs
    EXPECT_TRUE(engine().paused);
    // Gives the download one more piece to receive. The run then ends with the third still held
    // back, so it does not wait for the file to finish.
    gate->open(1);
    auto reply = running.get();
    ASSERT_TRUE(reply.ok) << reply.json;
    // Releases the answer the server is still holding, now that the run is over.
    gate->open_all();

    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:paused"});
    // Only finished files count: the 9 bytes of DAZAvo.exe, and none of the pieces of data/a.pak
    // that were received and thrown away.
    EXPECT_EQ(to_compact(app.payloads("patch:paused")[0]),
              R"({"bytesDownloaded":9,"totalBytes":42})");
    EXPECT_FALSE(engine().running);
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_FALSE(fs::exists(dir / "data/a.pak"));
    EXPECT_FALSE(fs::exists(dir / ".manifest.json"));
    auto saved = patcher::load_download_session(app.app().app_data_dir().value(), "LIVE");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->target_version, vt::kReleaseVersion);
    // The session lists finished files by the MD5 of their content, which is how the next run
    // knows what to leave out.
    EXPECT_EQ(saved->completed_chunk_hashes,
              std::unordered_set<std::string>{vt::md5_hex("exe-bytes")});
    EXPECT_EQ(saved->bytes_downloaded, 9u);
    EXPECT_EQ(Json::parse(app.invoke("get_patch_session", Json{{"channel", "LIVE"}}).json),
              record::write(*saved));
    EXPECT_EQ(error_text(app.invoke("pause_patch")), "No patch operation is running");

    // Continuing is a new start_patch, which resumes from the session file.
    EXPECT_EQ(app.invoke("resume_patch").json, "null");
    // The gated answer is replaced by a plain one, so the second run does not depend on the gate.
    server.on(vt::release_route("data/a.pak"), vt::Reply::ok(files[1].content));
    server.clear_requests();
    app.clear_events();
    vt::LogCapture logs;
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(requests_for("DAZAvo.exe"), 0u);
    EXPECT_EQ(requests_for("data/a.pak"), 1u);
    EXPECT_EQ(requests_for("data/b.pak"), 1u);
    // The count covers the whole plan, with DAZAvo.exe from the first run included.
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 3);
    EXPECT_FALSE(fs::exists(session_file()));
    auto lines = logs.of(kPatchLog);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Resuming session: 1/3 chunks complete"),
              lines.end());
    // Progress carries on from the 9 bytes of the saved session and does not begin at zero.
    EXPECT_EQ(app.payloads("patch:progress").front()["bytesDownloaded"], 9);
}

// The server falls silent part way through a file: the cancel ends the run at once (the file in
// work is dropped), and the next start is not refused as already running.
TEST_F(PatchCommands, CancelWhileTheServerIsSilentEndsTheRunAndFreesTheNextStart) {
    auto files = kRelease;
    files[1].content = std::string(30, 'a');
    vt::publish_release(server, files);
    auto gate = gate_file("data/a.pak", files[1].content);

    auto running = start_async();
    gate->open(1);
    ASSERT_TRUE(gate->wait_until_waiting(1));
    // The server stays silent: only the cancel can end the run.
    EXPECT_EQ(app.invoke("cancel_patch").json, "null");
    // The wait has a limit, so a run that ignores the cancel fails this check.
    ASSERT_EQ(running.wait_for(vt::kWaitLimit), std::future_status::ready);
    auto reply = running.get();
    ASSERT_TRUE(reply.ok) << reply.json;

    // A cancel sends no closing event, neither patch:paused nor patch:error, and the reply is
    // still a success.
    EXPECT_TRUE(non_progress_events().empty());
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_FALSE(fs::exists(dir / "data/a.pak"));
    EXPECT_EQ(requests_for("data/b.pak"), 0u);
    EXPECT_FALSE(fs::exists(dir / ".manifest.json"));
    EXPECT_TRUE(local_state().installed_manifests.empty());
    auto saved = patcher::load_download_session(app.app().app_data_dir().value(), "LIVE");
    ASSERT_TRUE(saved);
    // A cancelled run keeps its session just as a paused one does, so the finished file need not
    // be fetched again.
    EXPECT_EQ(saved->completed_chunk_hashes,
              std::unordered_set<std::string>{vt::md5_hex("exe-bytes")});
    EXPECT_FALSE(engine().running);

    server.on(vt::release_route("data/a.pak"), vt::Reply::ok(files[1].content));
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(vt::read_file(dir / "data/a.pak"), files[1].content);
    // The first answer is still held at its gate and is released before the server is torn down.
    gate->open_all();
}

// The player pauses as the run starts, while it still fetches the manifest: the loop sees the
// pause before its first file, and the next start carries on from the session it saved.
TEST_F(PatchCommands, APauseThatLandsAsTheRunStartsEndsItBeforeTheFirstFile) {
    auto gate = publish_release_with_held_manifest();

    auto running = start_async();
    // Zero pieces have been let through, so this returns as soon as the manifest's answer is held
    // up. By then the run is marked as running, without which pause_patch would be refused.
    ASSERT_TRUE(gate->wait_until_waiting(0));
    EXPECT_EQ(app.invoke("pause_patch").json, "null");
    gate->open_all();
    auto reply = running.get();
    ASSERT_TRUE(reply.ok) << reply.json;

    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:paused"});
    EXPECT_EQ(to_compact(app.payloads("patch:paused")[0]),
              R"({"bytesDownloaded":0,"totalBytes":)" + std::to_string(kReleaseBytes) + "}");
    EXPECT_EQ(server.requests().size(), 1u) << "nothing but the manifest was fetched";
    auto saved = patcher::load_download_session(app.app().app_data_dir().value(), "LIVE");
    ASSERT_TRUE(saved);
    // A session is saved even though no file was finished, with an empty set of hashes.
    EXPECT_TRUE(saved->completed_chunk_hashes.empty());
    EXPECT_FALSE(engine().running);
    EXPECT_EQ(error_text(app.invoke("pause_patch")), "No patch operation is running");

    // The next start clears the pause of the run before it.
    app.clear_events();
    // The gate stays open after open_all, so the held manifest route now answers this run straight
    // away.
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:complete"});
    for (const auto &f : kRelease)
        EXPECT_EQ(vt::read_file(dir / f.path), f.content) << f.path;
    EXPECT_FALSE(engine().paused);
}

TEST_F(PatchCommands, ACancelOverridesAPauseTheLoopHasNotSeenYet) {
    auto gate = publish_release_with_held_manifest();

    auto running = start_async();
    ASSERT_TRUE(gate->wait_until_waiting(0));
    // The pause goes first on purpose: both flags are set when the loop first looks, and the
    // cancel must win.
    EXPECT_EQ(app.invoke("pause_patch").json, "null");
    EXPECT_EQ(app.invoke("cancel_patch").json, "null");
    gate->open_all();
    ASSERT_TRUE(running.get().ok);
    // With the pause winning there would be a patch:paused event here.
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PatchCommands, FiveFailuresEndWithAnErrorEventAndNoPartLeft) {
    vt::publish_release(server, kRelease);
    auto cut = vt::Reply::ok(kRelease[1].content);
    // Each attempt breaks off after 100 of the 1000 bytes, so the failure lies in the transfer and
    // not in the status.
    cut.cut_after = 100;
    server.on(vt::release_route("data/a.pak"), cut);

    auto reply = start();
    auto error = Json::parse(error_text(reply));
    EXPECT_EQ(error, (Json{{"code", "NETWORK_ERROR"},
                           {"message", "Download interrupted"},
                           {"detail", "URL: " + server.url("/files/data/a.pak") + ", status: N/A"},
                           {"recoverable", true}}));
    // One event for the whole run: the four failures that were retried are not reported.
    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:error"});
    EXPECT_EQ(app.payloads("patch:error")[0], error);
    // The wait doubles after each failure. Five attempts have four waits between them, and none
    // follows the last.
    EXPECT_EQ(waits, (std::vector<milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8)}));
    EXPECT_EQ(requests_for("data/a.pak"), 5u);
    // The run ends at the file that failed and does not go on to the next one.
    EXPECT_EQ(requests_for("data/b.pak"), 0u);
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_EQ(vt::read_file(dir / "DAZAvo.exe"), "exe-bytes"); // finished files stay
    // The session outlives the error, so a new start can build on the finished file.
    EXPECT_TRUE(fs::exists(session_file()));
    EXPECT_FALSE(engine().running);
}

TEST_F(PatchCommands, CancelDuringABackoffWaitEndsTheRunAtOnce) {
    vt::publish_release(server, kRelease);
    // A 503 is worth another attempt, so the run goes into its wait before the second one.
    server.on(vt::release_route("DAZAvo.exe"), vt::Reply::status_only(503));
    std::promise<void> waiting;
    // Set before the run starts. The promise can be fulfilled only once, so the test counts on a
    // single wait, which holds because the cancel ends the run.
    during_wait = [&](const std::atomic<bool> &cancel) {
        waiting.set_value();
        // An hour is far longer than the test could take, so only the cancel can end this wait.
        patcher::wait_unless_cancelled(std::chrono::hours(1), cancel); // the real wait
    };
    auto running = start_async();
    waiting.get_future().wait();
    EXPECT_EQ(app.invoke("cancel_patch").json, "null");
    ASSERT_TRUE(running.get().ok);
    // The cancelled wait is not followed by a second attempt.
    EXPECT_EQ(requests_for("DAZAvo.exe"), 1u);
    EXPECT_TRUE(non_progress_events().empty());
    EXPECT_TRUE(tmp_files().empty());
}

TEST_F(PatchCommands, TwoStartsAtOnceRunExactlyOnePatch) {
    auto gate = publish_release_with_held_manifest();

    // Which of the two wins is left open; the checks below hold for either.
    auto first = start_async();
    auto second = start_async();
    ASSERT_TRUE(gate->wait_until_waiting(0));
    // Certain to be refused: a run is known to be held in its manifest fetch at this moment.
    EXPECT_EQ(error_text(start()), "A patch operation is already running");
    EXPECT_EQ(
        error_text(app.invoke("start_repair", Json{{"channel", "LIVE"},
                                                   {"installPath", dir.string()},
                                                   {"report", Json{{"channel", "LIVE"},
                                                                   {"version", "v"},
                                                                   {"totalFiles", 0},
                                                                   {"okFiles", 0},
                                                                   {"missingFiles", Json::array()},
                                                                   {"corruptFiles", Json::array()},
                                                                   {"extraFiles", Json::array()},
                                                                   {"durationMs", 0}}}})),
        "A patch/repair operation is already running");
    gate->open_all();
    std::vector<dispatch::Reply> replies{first.get(), second.get()};
    auto ok = std::count_if(replies.begin(), replies.end(), [](auto &r) { return r.ok; });
    EXPECT_EQ(ok, 1);
    // The loser must have been refused by the guard and not have failed for some other reason.
    for (const auto &r : replies) {
        if (!r.ok) {
            EXPECT_EQ(error_text(r), "A patch operation is already running");
        }
    }
    // The refused starts did not get as far as the manifest.
    EXPECT_EQ(server.request_count("/updater/manifest.json"), 1u);
    EXPECT_EQ(app.payloads("patch:complete").size(), 1u);
    EXPECT_FALSE(engine().running);
}

TEST_F(PatchCommands, TheGuardIsClearedWhenARunThrows) {
    vt::publish_release(server, kRelease);
    {
        // The exception is thrown in the middle of a run, after the guard was taken. The
        // dispatcher turns it into an error reply, and the end of the block puts the former query
        // back.
        patcher::ScopedDiskFreeBytes broken(
            [](std::string_view) -> std::uint64_t { throw std::runtime_error("query broke"); });
        EXPECT_EQ(error_text(start()), "Command start_patch failed unexpectedly: query broke");
    }
    EXPECT_FALSE(engine().running);
    // A guard left set would refuse this start as already running.
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(app.event_names().back(), "patch:complete");
}
