// start_verify, cancel_verify and get_verify_report through the dispatcher, with a fixture
// installation; a named pipe in the installation holds a scan in the middle while the test acts.
#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/eventually.h"
#include "verifier/verify_engine_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
namespace vt = vx::testing;
using vt::TestApp;

namespace {

Json args(const std::string &channel, const std::filesystem::path &dir) {
    return Json{{"channel", channel}, {"installPath", dir.string()}};
}

// Builds the files and also stores their manifest as the installed one, which a scan needs to
// start. The folder is named Live whatever channel is passed; the channel goes only into the
// manifest.
std::filesystem::path install(TestApp &app, const std::vector<vt::FixtureFile> &files,
                              std::string channel = "LIVE") {
    auto dir = app.root() / "Live";
    auto m = vt::make_installation(dir, files, std::move(channel));
    vt::write_installed_manifest(dir, m);
    return dir;
}

// Events arrive from the thread that runs the scan, so the list is fetched anew on each try. The
// result is false if the file has not shown up by the time `eventually` gives up.
bool wait_for_progress_on(TestApp &app, const std::string &file) {
    return vt::eventually([&] {
        for (const auto &p : app.payloads("verify:progress"))
            if (p["currentFile"] == file)
                return true;
        return false;
    });
}

} // namespace

TEST(VerifyCommands, ReportIsSentKeptAndAnsweredAfterAScan) {
    TestApp app;
    EXPECT_EQ(app.invoke("get_verify_report").json, "null");
    auto dir = install(app, {{"a.pak", "a"}, {"b.pak", "b"}});
    // Deleted after the manifest was written, so the manifest still lists the file and the scan
    // finds one of two.
    std::filesystem::remove(dir / "b.pak");
    vt::LogCapture logs;
    auto reply = app.invoke("start_verify", args("LIVE", dir));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    auto complete = app.payloads("verify:complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["okFiles"], 1);
    EXPECT_EQ(complete[0]["missingFiles"], Json::array({"b.pak"}));
    EXPECT_EQ(app.event_names().back(), "verify:complete");
    // The kept report must match the event that was sent, down to the text.
    EXPECT_EQ(app.invoke("get_verify_report").json, to_compact(complete[0]));
    auto lines = logs.of("vx_launcher_lib::commands::verify");
    ASSERT_EQ(lines.size(), 1u);
    // The duration differs from run to run, so the expected line takes it from the report itself.
    EXPECT_EQ(lines[0], "INFO Verify complete: 1/2 OK, 1 missing, 0 corrupt, " +
                            std::to_string(complete[0]["durationMs"].get<std::uint64_t>()) + "ms");
    EXPECT_FALSE(app.app().state<verifier::VerifyEngineState>().running.load());
}

TEST(VerifyCommands, FailuresLeaveTheLastReportAndTheGuardFree) {
    TestApp app;
    auto dir = install(app, {{"a.pak", "a"}});
    // A good scan comes first so that there is a report the failures below could wrongly
    // overwrite.
    ASSERT_TRUE(app.invoke("start_verify", args("LIVE", dir)).ok);
    auto kept = app.invoke("get_verify_report").json;
    app.clear_events();

    auto empty = app.root() / "Empty";
    std::filesystem::create_directories(empty);
    EXPECT_EQ(error_text(app.invoke("start_verify", args("LIVE", empty))),
              "No installed manifest found");
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "verify:error");
    // The page gets a code and a longer message, while the command's own answer is the short text.
    EXPECT_EQ(
        to_compact(app.events()[0].payload),
        R"({"code":"MANIFEST_MISMATCH","message":"No installed manifest found. The game may not be installed."})");
    app.clear_events();

    // Channel names are compared with their case. This failure and the next one answer an error
    // without sending an event, which the empty list further down confirms.
    EXPECT_EQ(error_text(app.invoke("start_verify", args("live", dir))),
              "Manifest channel mismatch: expected live, found LIVE");

    // The text is 20 characters long, so column 20 in the error is the closing brace, where the
    // reader learns that `channel` is missing.
    vt::write_file(empty / ".manifest.json", "{\"schemaVersion\": 1}");
    auto bad = error_text(app.invoke("start_verify", args("LIVE", empty)));
    EXPECT_EQ(bad, "Failed to load manifest: [StagingCorrupt] Failed to parse manifest: missing "
                   "field `channel` at line 1 column 20");
    EXPECT_TRUE(app.events().empty());

    EXPECT_EQ(app.invoke("get_verify_report").json, kept);
    EXPECT_FALSE(app.app().state<verifier::VerifyEngineState>().running.load());
    // With no scan running, a cancel is refused and must also leave the cancel flag down.
    EXPECT_EQ(error_text(app.invoke("cancel_verify")), "No verify operation is running");
    EXPECT_FALSE(app.app().state<verifier::VerifyEngineState>().cancel_flag->load());
}

TEST(VerifyCommands, OneScanAtATimeAndCancelGivesAPartialReport) {
    TestApp app;
    auto dir = install(app, {{"a.pak", "a"}, {"pipe", ""}, {"c.pak", "c"}, {"d.pak", "d"}});
    std::filesystem::remove(dir / "pipe");
    // Opening a named pipe for reading blocks until someone opens it for writing, so the scan
    // stops at this entry. The manifest lists it as an empty file, so it can still pass once
    // released.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    // The command does not return while the scan is blocked, so it runs on its own thread.
    auto first = std::async(std::launch::async,
                            [&] { return app.invoke("start_verify", args("LIVE", dir)); });
    // Wait until the scan has reached the pipe; acting earlier could find no scan running yet, and
    // the refusals and cancels below would not be certain.
    ASSERT_TRUE(wait_for_progress_on(app, "pipe"));
    EXPECT_EQ(error_text(app.invoke("start_verify", args("LIVE", dir))),
              "A verify operation is already running");
    EXPECT_EQ(app.invoke("get_verify_report").json, "null");
    EXPECT_EQ(app.invoke("cancel_verify").json, "null");
    // Cancelling again while the scan is still stopping is accepted, not an error.
    EXPECT_EQ(app.invoke("cancel_verify").json, "null");

    // This open waits for a reader in turn, so it returns once the scan has the pipe open. Closing
    // without writing gives the scan an end of file.
    int writer =
        ::open((dir / "pipe").c_str(), O_WRONLY); // lets the blocked scan read an empty file
    ASSERT_GE(writer, 0);
    ::close(writer);
    auto reply = first.get();
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    auto complete = app.payloads("verify:complete");
    ASSERT_EQ(complete.size(), 1u);
    // The total counts the manifest's four entries, but only a.pak and the pipe were checked. The
    // two files left out by the cancel count as neither ok nor missing.
    EXPECT_EQ(complete[0]["totalFiles"], 4);
    EXPECT_EQ(complete[0]["okFiles"], 2);
    EXPECT_EQ(complete[0]["missingFiles"], Json::array());
    EXPECT_EQ(app.invoke("get_verify_report").json, to_compact(complete[0]));

    // The next run forgets the cancel and checks every file.
    std::filesystem::remove(dir / "pipe");
    // A regular empty file has to replace the pipe, or this scan would block with nobody to
    // release it.
    vt::write_file(dir / "pipe", "");
    ASSERT_TRUE(app.invoke("start_verify", args("LIVE", dir)).ok);
    EXPECT_EQ(app.payloads("verify:complete").back()["okFiles"], 4);
}

TEST(VerifyCommands, PoisonedReportLockFailsTheReadButNotTheScan) {
    TestApp app;
    auto dir = install(app, {{"a.pak", "a"}});
    // Puts the lock in the state left behind by a task that failed while holding it. Reading the
    // report then gives an error, but a scan still runs and sends its result.
    app.app().state<verifier::VerifyEngineState>().last_report.poison();
    EXPECT_EQ(error_text(app.invoke("get_verify_report")),
              "Lock poisoned: poisoned lock: another task failed inside");
    auto reply = app.invoke("start_verify", args("LIVE", dir));
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(app.payloads("verify:complete").size(), 1u);
}

TEST(VerifyCommands, RecordArgumentsOfTheFileSyncCommandsAreRead) {
    TestApp app;
    // start_repair and validate_remote_files have no body here, so a readable argument answers
    // "not available" and an unreadable one the argument error.
    auto bad_report =
        app.invoke("start_repair",
                   Json{{"channel", "LIVE"}, {"installPath", "/x"}, {"report", Json::array()}});
    // An array is accepted as a record given by position, so the complaint is about its length, 0
    // instead of 8, and not about its type.
    EXPECT_EQ(error_text(bad_report), "invalid args `report` for command `start_repair`: invalid "
                                      "length 0, expected struct VerifyReport with 8 elements");
    // The outer list is fine; its single entry has three elements, which is more than a record of
    // this kind takes.
    auto bad_files =
        app.invoke("validate_remote_files",
                   Json{{"installPath", "/x"}, {"expectedFiles", Json::parse(R"([["a",1,2]])")}});
    EXPECT_EQ(error_text(bad_files),
              "invalid args `expectedFiles` for command `validate_remote_files`: invalid length 3, "
              "expected fewer elements in array");
}
