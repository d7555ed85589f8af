// start_repair through the dispatcher: exactly the files a verification report names are fetched
// again from the addresses of the installed manifest, through the patch engine's guard, flags and
// events, and nothing about the installation is recorded.
#include "patcher/download_session.h"
#include "patcher/downloader_timing.h"
#include "patcher/install_queries.h"
#include "patcher/patch_engine_state.h"
#include "state/state_store.h"
#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/release_fixture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"

#include <gtest/gtest.h>

#include <future>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Builds the verification report the command receives. The counts are fixed and do not follow the
// lists, so a result such as filesPatched = 2 can only come from the paths, not from totalFiles or
// okFiles.
Json report(std::vector<std::string> missing, std::vector<std::string> corrupt,
            std::vector<std::string> extra = {}) {
    // Starts as an explicit array, because a default Json value is null and an empty corrupt list
    // has to serialize as [].
    Json corrupt_files = Json::array();
    for (auto &path : corrupt)
        corrupt_files.push_back({{"path", path}, {"expectedHash", "x"}, {"actualHash", nullptr}});
    return Json{{"channel", "LIVE"},       {"version", "report-version"},
                {"totalFiles", 4},         {"okFiles", 1},
                {"missingFiles", missing}, {"corruptFiles", corrupt_files},
                {"extraFiles", extra},     {"durationMs", 12}};
}

class Repair : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the server declared first outlives the
    // application whose downloads connect to it.
    vt::UpdateServer server;
    // Before the application, whose runs use it until it has waited for them. A clock that stands
    // still: progress goes out only when a finished file forces a report, so the events a test
    // sees do not depend on how fast the run is.
    patcher::ScopedDownloadTiming no_waits{
        {[] { return patcher::SteadyClock::time_point{}; }, [](auto, const auto &) {}}};
    vt::TestApp app;
    fs::path dir = app.root() / "Live";
    // The sizes are 9, 30, 3 and 3 bytes, and the byte totals expected below are sums of them.
    // Tests also index this list: files[1] is data/a.pak.
    std::vector<vt::FixtureFile> files{{"DAZAvo.exe", "exe-bytes"},
                                       {"data/a.pak", std::string(30, 'a')},
                                       {"data/b.pak", "bee"},
                                       {"data/c.pak", "sea"}};

    // Installs all four files intact with a v7 manifest whose addresses point at the local server.
    // Every file gets a working route, so a needless download would succeed and show up in the
    // request counts instead of failing.
    void SetUp() override {
        auto manifest = vt::make_installation(dir, files, "LIVE", "v7", vt::FixtureDigest::Md5,
                                              server.url("/files/"));
        vt::write_installed_manifest(dir, manifest);
        for (const auto &f : files)
            server.on(vt::release_route(f.path), vt::Reply::ok(f.content));
    }

    // Leaving out the path means the fixture's folder, while an empty string is passed on
    // unchanged. The refusal tests need that difference.
    dispatch::Reply repair(const Json &report_json, const std::string &channel = "LIVE",
                           std::optional<std::string> path = std::nullopt) {
        return app.invoke("start_repair", Json{{"channel", channel},
                                               {"installPath", path.value_or(dir.string())},
                                               {"report", report_json}});
    }
    patcher::PatchEngineState &engine() { return app.app().state<patcher::PatchEngineState>(); }
    fs::path app_data() { return app.app().app_data_dir().value(); }
    // Keeps the order of the remaining events, so comparing with a one-element list proves both
    // which event ended the run and that it was sent once.
    std::vector<std::string> non_progress_events() {
        std::vector<std::string> out;
        for (const auto &name : app.event_names())
            if (name != "patch:progress")
                out.push_back(name);
        return out;
    }
    // Looks for partial downloads at any depth, since the files under repair also sit in the data
    // subfolder.
    bool any_tmp() {
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".tmp")
                return true;
        return false;
    }
};

} // namespace

// data/b.pak is reported three times, twice as missing and once as corrupt, yet must be fetched
// once. not/listed.pak has no manifest entry and is dropped, which leaves two files.
TEST_F(Repair, FetchesExactlyTheMissingAndCorruptFiles) {
    fs::remove(dir / "data/b.pak");
    // Same length as the right content "sea", so the file's size alone would not reveal the
    // damage.
    vt::write_file(dir / "data/c.pak", "SEA");
    // Kept to compare byte for byte at the end: a repair must leave the installed manifest as it
    // was.
    auto manifest_text = vt::read_file(dir / ".manifest.json");
    // A session a paused patch of this channel left behind.
    ASSERT_TRUE(patcher::save_download_session(app_data(),
                                               patcher::new_download_session("Live", "v8", 100)));
    vt::LogCapture logs;

    auto reply =
        repair(report({"data/b.pak", "data/b.pak", "not/listed.pak"}, {"data/c.pak", "data/b.pak"}),
               "Live");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    // The total rules out requests for anything else, such as the intact files or the unlisted
    // path.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.request_count("/files/data/b.pak"), 1u);
    EXPECT_EQ(server.request_count("/files/data/c.pak"), 1u);
    EXPECT_EQ(vt::read_file(dir / "data/b.pak"), "bee");
    EXPECT_EQ(vt::read_file(dir / "data/c.pak"), "sea");

    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:complete"});
    auto complete = app.payloads("patch:complete")[0];
    EXPECT_EQ(complete["channel"], "LIVE"); // the installed manifest's, not the argument's
    EXPECT_EQ(complete["version"], "v7");
    EXPECT_EQ(complete["filesPatched"], 2);
    // 6 bytes is 3 for "bee" plus 3 for "sea"; the duplicates add nothing to the plan.
    EXPECT_EQ(logs.of(kPatchLog), (std::vector<std::string>{"INFO Repair plan: 2 files, 6 bytes",
                                                            "INFO Repair complete: 2 files"}));

    // A completed repair also drops the saved session of the channel, even though that session was
    // for another version, v8.
    EXPECT_FALSE(patcher::load_download_session(app_data(), "Live"));
    EXPECT_EQ(vt::read_file(dir / ".manifest.json"), manifest_text);
    EXPECT_TRUE(state::load_local_state(app.app()).value().installed_manifests.empty());
    EXPECT_FALSE(engine().running);
}

// Extra files alone do not count as damage. With the manifest deleted, any attempt to read it
// would fail, so the event has to take its channel from the argument and its version from the
// report.
TEST_F(Repair, ACleanReportCompletesAtOnceWithoutReadingTheManifest) {
    fs::remove(dir / ".manifest.json");
    vt::LogCapture logs;
    auto reply = repair(report({}, {}, {"extra.bin"}), "DEV");
    ASSERT_TRUE(reply.ok) << reply.json;
    ASSERT_EQ(app.event_names(), std::vector<std::string>{"patch:complete"});
    auto complete = app.payloads("patch:complete")[0];
    EXPECT_EQ(complete["channel"], "DEV");
    EXPECT_EQ(complete["version"], "report-version");
    EXPECT_EQ(complete["filesPatched"], 0);
    EXPECT_EQ(logs.of(kPatchLog),
              std::vector<std::string>{
                  "INFO Repair requested but verify report is clean — nothing to do"});
    EXPECT_TRUE(server.requests().empty());
}

// Bad arguments are refused with plain text, whereas the missing manifest gives a JSON error that
// has to be parsed. In both cases the caller learns of it from the reply alone.
TEST_F(Repair, RefusalsAndAMissingManifestSendNoEvent) {
    auto damaged = report({"data/b.pak"}, {});
    // An empty folder text would make every path relative to the launcher's working folder.
    EXPECT_EQ(error_text(repair(damaged, "LIVE", "   ")), "Install path cannot be empty");
    EXPECT_EQ(error_text(repair(damaged, "LIVE", "")), "Install path cannot be empty");
    EXPECT_EQ(error_text(repair(damaged, "a:b")), "Invalid channel name: a:b");
    EXPECT_EQ(error_text(repair(damaged, "..")), "Invalid channel name: ..");

    fs::remove(dir / ".manifest.json");
    auto error = Json::parse(error_text(repair(damaged)));
    EXPECT_EQ(error["code"], "STAGING_CORRUPT");
    EXPECT_EQ(error["recoverable"], false);
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to read manifest: "));
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(server.requests().empty());
    // The running flag must be down after a failed start too, or it would still mark a repair as
    // active.
    EXPECT_FALSE(engine().running);
}

// Matching against the manifest is exact: Data/B.pak differs from data/b.pak only in case and is
// still not found. The plan is then empty but takes the normal route to completion, clearing the
// session on the way.
TEST_F(Repair, PathsTheManifestDoesNotListGiveAnEmptyRepair) {
    ASSERT_TRUE(patcher::save_download_session(app_data(),
                                               patcher::new_download_session("LIVE", "v8", 100)));
    // An empty plan needs 0 bytes, so even a disk with nothing free must not stop it.
    patcher::ScopedDiskFreeBytes full([](std::string_view) { return 0; });
    ASSERT_TRUE(repair(report({"Data/B.pak"}, {"elsewhere.pak"})).ok);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(app.payloads("patch:complete")[0]["filesPatched"], 0);
    EXPECT_FALSE(patcher::load_download_session(app_data(), "LIVE"));
}

TEST_F(Repair, PauseEndsWithThePausedEventAndNoSessionFile) {
    fs::remove(dir / "DAZAvo.exe");
    fs::remove(dir / "data/a.pak");
    auto gate = std::make_shared<vt::Gate>();
    auto gated = vt::Reply::ok(files[1].content);
    // Splits the 30 bytes into pieces of 10 that the gate releases, so the pause can arrive in the
    // middle of the file.
    gated.piece_size = 10;
    gated.gate = gate;
    server.on(vt::release_route("data/a.pak"), gated);

    // The command replies only once the repair has ended, so it runs on its own thread while this
    // one sends the pause.
    auto running = std::async(std::launch::async, [&] {
        return repair(report({"DAZAvo.exe", "data/a.pak"}, {}));
    });
    gate->open(1);
    ASSERT_TRUE(gate->wait_until_waiting(1));
    EXPECT_EQ(app.invoke("pause_patch").json, "null");
    gate->open(1);
    ASSERT_TRUE(running.get().ok);
    gate->open_all();
    EXPECT_EQ(non_progress_events(), std::vector<std::string>{"patch:paused"});
    // Only the finished DAZAvo.exe counts, giving 9 of 9 + 30 = 39 bytes. The pieces of data/a.pak
    // already received are left out, and its partial file is removed.
    EXPECT_EQ(to_compact(app.payloads("patch:paused")[0]),
              R"({"bytesDownloaded":9,"totalBytes":39})");
    EXPECT_FALSE(fs::exists(app_data() / "session"));
    EXPECT_FALSE(any_tmp());
    EXPECT_FALSE(engine().running);
}

TEST_F(Repair, CancelEndsWithoutAnEventAndWithoutParts) {
    fs::remove(dir / "DAZAvo.exe");
    fs::remove(dir / "data/a.pak");
    // The failing reply drives the download into its wait before a retry, which is where the
    // cancel has to reach it.
    server.on(vt::release_route("DAZAvo.exe"), vt::Reply::status_only(500));
    std::promise<void> waiting;
    // Replaces the fixture's instant wait with one that signals the test and then blocks until
    // cancelled. The promise can be set only once, so a second wait would throw.
    patcher::ScopedDownloadTiming held{{{}, [&](auto, const std::atomic<bool> &cancel) {
                                            waiting.set_value();
                                            patcher::wait_unless_cancelled(std::chrono::hours(1),
                                                                           cancel);
                                        }}};
    auto running = std::async(std::launch::async, [&] {
        return repair(report({"DAZAvo.exe", "data/a.pak"}, {}));
    });
    waiting.get_future().wait();
    EXPECT_EQ(app.invoke("cancel_patch").json, "null");
    ASSERT_TRUE(running.get().ok);
    EXPECT_TRUE(non_progress_events().empty());
    EXPECT_FALSE(any_tmp());
    // The second file was never requested: the cancel ended the run while the first was still
    // waiting to retry.
    EXPECT_EQ(server.request_count("/files/data/a.pak"), 0u);
}

TEST_F(Repair, FailuresAreErrorEvents) {
    // The wrong content has the right length, 30 bytes, and differs from the good file only in its
    // letters.
    vt::write_file(dir / "data/a.pak", std::string(30, 'x'));
    auto damaged = report({}, {"data/a.pak"});
    {
        // One byte less than the 30 the plan needs. The override lasts only for this block, so the
        // second half sees the real disk again.
        patcher::ScopedDiskFreeBytes disk([](std::string_view) { return 29; });
        auto error = Json::parse(error_text(repair(damaged)));
        EXPECT_EQ(error["code"], "INSUFFICIENT_DISK");
        EXPECT_EQ(error["detail"],
                  "Path: " + dir.string() + ", required: 30 bytes, available: 29 bytes");
        EXPECT_EQ(app.event_names(), std::vector<std::string>{"patch:error"});
    }
    // Without this the error event of the first half would still be listed and the comparison with
    // a single event below would fail.
    app.clear_events();
    auto cut = vt::Reply::ok(files[1].content);
    // Every reply breaks off after 5 of 30 bytes, so each attempt fails and the retries run out.
    cut.cut_after = 5;
    server.on(vt::release_route("data/a.pak"), cut);
    auto error = Json::parse(error_text(repair(damaged)));
    EXPECT_EQ(error["code"], "NETWORK_ERROR");
    EXPECT_EQ(app.event_names(), std::vector<std::string>{"patch:error"});
    // The event carries the same error object as the command's reply.
    EXPECT_EQ(app.payloads("patch:error")[0], error);
    // Five attempts in all, and none from the first half: the disk check stopped that repair
    // before any request.
    EXPECT_EQ(server.request_count("/files/data/a.pak"), 5u);
    EXPECT_FALSE(any_tmp());
    // The damaged file stays in place when its replacement cannot be fetched completely.
    EXPECT_EQ(vt::read_file(dir / "data/a.pak"), std::string(30, 'x'));
    EXPECT_FALSE(engine().running);
}
