// test_session_storage through the dispatcher: each stage of the probe, the token file's time and
// age, and the case without a stable data folder.
#include "commands/diagnostics/storage_probe.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace vx::commands::diagnostics;
using namespace vx::testing;
using vx::Json;

namespace {

// Log target whose lines the tests read back. The healthy case compares the full list under it, so
// one extra line there fails the test.
constexpr const char *kDiagnosticsLog = "vx_launcher_lib::commands::diagnostics";

// A failed stage still arrives as a successful reply, with the failure told by the "ok" field
// inside the JSON. EXPECT is used because ASSERT cannot return from a function that has a result.
Json probe(TestApp &t) {
    auto reply = t.invoke("test_session_storage");
    EXPECT_TRUE(reply.ok) << reply.json;
    return Json::parse(reply.json);
}

// Builds the path without creating it, so a test can start with the folder absent or put a plain
// file in its place.
fs::path folder(TestApp &t) {
    return t.roaming_dir() / "Vexmoor";
}

// File times run on their own clock, whose epoch may differ from the system clock's, hence the
// conversion. Whole seconds keep the expected ages exact.
void set_modified(const fs::path &file, std::chrono::sys_seconds at) {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
}

} // namespace

TEST(StorageProbe, AHealthyFolderWithoutASavedSignIn) {
    TestApp t;
    LogCapture logs;
    // Without this precondition, the later directory check would not prove that the probe created
    // the folder.
    ASSERT_FALSE(fs::exists(folder(t)));
    auto result = probe(t);
    // The whole object is compared, so an added or missing key fails too: the unused fields must
    // be present as null, not left out.
    EXPECT_EQ(result, (Json{{"ok", true},
                            {"path", folder(t).string()},
                            {"authFileExists", false},
                            {"authFileModifiedAt", nullptr},
                            {"authFileAgeSeconds", nullptr},
                            {"stage", nullptr},
                            {"error", nullptr}}));
    EXPECT_TRUE(fs::is_directory(folder(t))) << "the missing folder was created";
    EXPECT_FALSE(fs::exists(folder(t) / kProbeFileName)) << "no probe file left";
    EXPECT_EQ(logs.of(kDiagnosticsLog),
              std::vector<std::string>{"INFO Session storage probe: OK (write/read/delete "
                                       "all succeeded at " +
                                       folder(t).string() + ")"});
}

TEST(StorageProbe, TheSavedTokenFilesTimeAndAge) {
    using namespace std::chrono;
    // The age is counted on a clock that stands still at this instant.
    const sys_seconds now = sys_days{year{2025} / 3 / 4} + hours(5) + minutes(6) + seconds(7);
    ScopedProbeClock clock([now] { return system_clock::time_point(now); });
    TestApp t;
    auto auth = folder(t) / "launcher-auth.json";
    write_file(auth, "{}");
    // 05:06:07 less 90 seconds is 05:04:37, the time expected below.
    set_modified(auth, now - seconds(90));
    auto result = probe(t);
    EXPECT_EQ(result["authFileExists"], true);
    EXPECT_EQ(result["authFileAgeSeconds"], 90);
    EXPECT_EQ(result["authFileModifiedAt"], "2025-03-04T05:04:37+00:00");

    // A future time is still reported, as 06:06:07; the age alone becomes null instead of a
    // negative number.
    set_modified(auth, now + hours(1));
    result = probe(t);
    EXPECT_EQ(result["authFileExists"], true);
    EXPECT_EQ(result["authFileModifiedAt"], "2025-03-04T06:06:07+00:00");
    EXPECT_EQ(result["authFileAgeSeconds"], nullptr) << "a time in the future has no age";

    // Time and age are judged separately: before 1970 the time is null, yet the age is still
    // counted, here 2056683967 seconds.
    const sys_seconds long_ago = sys_days{year{1960} / 1 / 1};
    set_modified(auth, long_ago);
    result = probe(t);
    EXPECT_EQ(result["authFileModifiedAt"], nullptr) << "a time before 1970";
    EXPECT_EQ(result["authFileAgeSeconds"], (now - long_ago).count());
    EXPECT_EQ(result["ok"], true);
}

TEST(StorageProbe, EachFailingStageAnswersItsText) {
    // One row per failure. An empty function means nothing is disturbed at that point, and the two
    // path callbacks act while the probe is running.
    struct Case {
        std::string stage;
        std::function<void(TestApp &)> before;          // before the probe runs
        std::function<void(const fs::path &)> readBack; // a product acting after the write
        std::function<void(const fs::path &)> remove;   // ... or just before the delete
        bool ok;
        std::string error; // a prefix
        // Whether anything exists at the probe's path afterwards, be it a file or the folder that
        // a case put there.
        bool probe_left;
    };
    // The inner folder keeps the replacement from being empty, so a removal that accepts empty
    // directories would fail on it as well.
    auto replace_by_folder = [](const fs::path &probe) {
        fs::remove(probe);
        fs::create_directories(probe / "held");
    };
    // The two readBack rows differ in cause: a byte that is not valid UTF-8, then a file that has
    // vanished. The verify row writes valid UTF-8, so it passes the reading stage and fails on the
    // comparison. Those three rows leave no probe file behind, while the write and delete rows
    // leave the folder that blocked the probe.
    const Case cases[] = {
        {"createDir", [](TestApp &t) { write_file(folder(t), "a file"); }, nullptr, nullptr, false,
         "Could not create the session storage folder: Not a directory (os error 20). This is "
         "usually "
         "Windows Controlled Folder Access or antivirus blocking the launcher from writing to "
         "AppData.",
         false},
        {"write", [](TestApp &t) { fs::create_directories(folder(t) / kProbeFileName / "x"); },
         nullptr, nullptr, false,
         "Could not write a test file to the session storage folder: Is a directory (os error 21). "
         "Most "
         "often this means Controlled Folder Access or antivirus is blocking the launcher. Try "
         "adding "
         "the launcher executable to your antivirus allow-list.",
         true},
        {"readBack", nullptr, [](const fs::path &p) { write_file(p, "vexmoor-probe-\xff"); },
         nullptr, false,
         "Wrote the test file but could not read it back: stream did not contain valid UTF-8. The "
         "file "
         "system may be flaky or a security product may be intercepting reads.",
         false},
        {"readBack", nullptr, [](const fs::path &p) { fs::remove(p); }, nullptr, false,
         "Wrote the test file but could not read it back: No such file or directory (os error 2).",
         false},
        {"verify", nullptr, [](const fs::path &p) { write_file(p, "scanned \xc3\xa9"); }, nullptr,
         false, "Test file contents did not match what was written. Expected `vexmoor-probe-",
         false},
        {"deleteWarning", nullptr, nullptr, replace_by_folder, true,
         "Write/read both worked but the probe file could not be deleted (Is a directory (os error "
         "21)). Sessions will still persist; you can delete `launcher-write-probe.tmp` manually "
         "from "
         "the storage folder.",
         true},
    };
    for (const auto &c : cases) {
        TestApp t;
        LogCapture logs;
        SCOPED_TRACE(c.stage + ": " + c.error);
        // Calling an empty std::function throws, so the optional callbacks are tested before use.
        if (c.before)
            c.before(t);
        // Installed after the preparation and dropped at the end of the round, so one case cannot
        // disturb the next. The step is called "delete" here, although the stage reported for its
        // failure is "deleteWarning".
        ScopedProbeStepHook hook([&](std::string_view step, const fs::path &p) {
            if (step == "readBack" && c.readBack)
                c.readBack(p);
            if (step == "delete" && c.remove)
                c.remove(p);
        });
        auto result = probe(t);
        EXPECT_EQ(result["ok"], c.ok);
        EXPECT_EQ(result["stage"], c.stage);
        // A prefix is enough because the verify text goes on with digits that change from run to
        // run.
        EXPECT_TRUE(result["error"].get<std::string>().starts_with(c.error)) << result["error"];
        EXPECT_EQ(result["path"], folder(t).string());
        EXPECT_EQ(fs::exists(folder(t) / kProbeFileName), c.probe_left);
        auto lines = logs.of(kDiagnosticsLog);
        // Holds just the stages that log a warning. A stage missing from the map, readBack or
        // verify, must log nothing at all, not even the success line.
        const std::map<std::string, std::string> warnings{
            {"createDir",
             "WARN Session storage probe: create_dir_all(" + folder(t).string() + ") failed: "},
            {"write", "WARN Session storage probe: write(" + (folder(t) / kProbeFileName).string() +
                          ") failed: "},
            {"deleteWarning", "WARN Session storage probe: remove_file(" +
                                  (folder(t) / kProbeFileName).string() + ") failed: "}};
        if (auto w = warnings.find(c.stage); w != warnings.end()) {
            // Must stop the test on a mismatch, since the next line reads the first element.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(w->second)) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(StorageProbe, TheVerifyTextQuotesWhatWasWrittenAndWhatCameBack) {
    TestApp t;
    ScopedProbeStepHook hook([](std::string_view step, const fs::path &p) {
        if (step == "readBack")
            write_file(p, "rewritten");
    });
    auto error = probe(t)["error"].get<std::string>();
    // regex_match has to cover the whole text, so this also pins the closing advice that the
    // prefix check above leaves out. The thirteen digits differ between runs and are matched by
    // shape.
    EXPECT_TRUE(std::regex_match(
        error, std::regex("Test file contents did not match what was written. "
                          "Expected `vexmoor-probe-\\d{13}`, got `rewritten`. A "
                          "security product may be rewriting files in this folder.")))
        << error;
}

// The file being gone is what the delete was meant to achieve, so the stage stays null, unlike a
// delete that fails with the file still in place.
TEST(StorageProbe, AProbeFileAlreadyGoneAtTheDeleteIsNoWarning) {
    TestApp t;
    ScopedProbeStepHook hook([](std::string_view step, const fs::path &p) {
        if (step == "delete")
            fs::remove(p);
    });
    auto result = probe(t);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["stage"], nullptr);
    EXPECT_EQ(result["error"], nullptr);
}

TEST(StorageProbe, WithoutAStableDataFolder) {
    TestApp t;
    // Bytes that are not valid UTF-8 make the folder unusable as text. It is set after the app is
    // built, so it is the value in force when the probe runs.
    ScopedEnv appdata("APPDATA", "/tmp/\xff\xfe-not-text");
    // Here "error" carries a text while "ok" is true and "stage" is null, so a filled error alone
    // does not mean that the probe failed.
    EXPECT_EQ(probe(t), (Json{{"ok", true},
                              {"path", ""},
                              {"authFileExists", false},
                              {"authFileModifiedAt", nullptr},
                              {"authFileAgeSeconds", nullptr},
                              {"stage", nullptr},
                              {"error", "Session storage probe only runs on Windows."}}));
}
