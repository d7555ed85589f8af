// get_environment_info, reset_launcher_state and open_logs_folder through the dispatcher.
#include "lib/dispatch/dispatcher.h"
#include "state/stable_store.h"
#include "state/state_lock.h"
#include "state/state_store.h"
#include "tests/support/folder_handler.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_client.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using vx::Json;
using namespace vx::testing;
using vx::state::LocalState;

namespace {

// Drives the diagnostics commands through the dispatcher and checks the reply together with what
// it leaves on disk, in the log or with the desktop's handler. Starting state comes from a state
// file written beforehand or from other commands invoked first. Every run has a TestApp of its
// own, so nothing carries over. The lock test adds a second thread, and the test of a missing log
// folder runs in a child process.
void store_state(TestApp &t, const LocalState &state) {
    write_file(t.app().app_data_dir().value() / "launcher-state.json",
               Json{{"state", vx::record::write(state)}}.dump());
}

Json environment(TestApp &t) {
    auto reply = t.invoke("get_environment_info");
    // An EXPECT, because a function that returns a value cannot use ASSERT; the caller still gets
    // whatever was answered.
    EXPECT_TRUE(reply.ok) << reply.json;
    return Json::parse(reply.json);
}

} // namespace

TEST(EnvironmentInfo, SelectedChannelLookupsTable) {
    struct Case {
        std::string name;
        LocalState state;
        Json channel, path, version, build;
    };
    auto with = [](std::optional<std::string> channel, std::map<std::string, std::string> paths,
                   std::map<std::string, vx::state::InstalledManifestInfo> manifests) {
        LocalState s;
        s.selected_channel = std::move(channel);
        s.install_paths = std::move(paths);
        s.installed_manifests = std::move(manifests);
        return s;
    };
    // The last four values are the expected channel, path, version and build. A stored folder or
    // manifest shows only for the selected channel, and channel names are matched exactly: "live"
    // does not find what is stored under "LIVE".
    const Case cases[] = {
        {"nothing selected", with(std::nullopt, {{"live", "/g"}}, {{"live", {"1", "b", "h"}}}),
         nullptr, nullptr, nullptr, nullptr},
        {"never installed", with("tc", {{"live", "/g"}}, {}), "tc", nullptr, nullptr, nullptr},
        {"folder without manifest", with("live", {{"live", "/g"}}, {}), "live", "/g", nullptr,
         nullptr},
        {"installed", with("live", {{"live", "/g"}}, {{"live", {"1.4", "b77", "h"}}}), "live", "/g",
         "1.4", "b77"},
        {"case differs", with("live", {{"LIVE", "/g"}}, {{"LIVE", {"1.4", "b77", "h"}}}), "live",
         nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        TestApp t;
        store_state(t, c.state);
        auto reply = t.invoke("get_environment_info");
        ASSERT_TRUE(reply.ok) << reply.json;
        auto info = Json::parse(reply.json);
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        for (auto it = info.begin(); it != info.end(); ++it)
            keys.push_back(it.key());
        // Compared as a sequence, so the order of the keys in the reply counts as well as their
        // names.
        EXPECT_EQ(keys, (std::vector<std::string>{"launcherVersion", "osName", "osVersion",
                                                  "osArch", "selectedChannel", "installPath",
                                                  "manifestVersion", "buildId"}));
        EXPECT_EQ(info["launcherVersion"], "0.2.4");
        EXPECT_EQ(info["osName"], "Linux");
        // The whole text must match, so "6.8.0" passes and "6.8.0-45" does not.
        EXPECT_TRUE(
            std::regex_match(info["osVersion"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
        EXPECT_EQ(info["osArch"], "x86_64");
        EXPECT_EQ(info["selectedChannel"], c.channel);
        EXPECT_EQ(info["installPath"], c.path);
        EXPECT_EQ(info["manifestVersion"], c.version);
        EXPECT_EQ(info["buildId"], c.build);
    }
}

TEST(ResetLauncherState, ForgetsEverythingAndTheSavedSignIn) {
    TestApp t;
    LogCapture logs;
    // A sign-in, a channel and a path are stored first, so that the reset has something to forget.
    auto signed_in = t.invoke("save_auth_tokens", {{"accessToken", "access-value-1"},
                                                   {"refreshToken", "refresh-value-1"},
                                                   {"expiresAt", 1700000000}});
    ASSERT_TRUE(signed_in.ok) << signed_in.json;
    ASSERT_TRUE(t.invoke("set_channel", {{"channel", "live"}}).ok);
    ASSERT_TRUE(t.invoke("set_install_path", {{"channel", "live"}, {"path", "/g"}}).ok);
    auto auth_file = t.roaming_dir() / "Vexmoor" / "launcher-auth.json";
    // Without this the later check that the file is gone could pass for a file that was never
    // written.
    ASSERT_TRUE(fs::exists(auth_file));

    auto reply = t.invoke("reset_launcher_state");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_FALSE(fs::exists(auth_file));
    EXPECT_EQ(vx::state::load_local_state(t.app()).value(), vx::state::state_default());
    // Looks at the reset through a command too, not only through the stored state.
    auto info = environment(t);
    for (const char *key : {"selectedChannel", "installPath", "manifestVersion", "buildId"})
        EXPECT_EQ(info[key], nullptr) << key;
    // Exactly one line from this logger is expected; a further message would fail the comparison.
    EXPECT_EQ(logs.of("vx_launcher_lib::commands::diagnostics"),
              std::vector<std::string>{"INFO Launcher state has been reset to defaults"});

    // Again with no stable copies at all.
    fs::remove_all(t.roaming_dir() / "Vexmoor");
    auto again = t.invoke("reset_launcher_state");
    EXPECT_TRUE(again.ok) << again.json;
    // The reset has to create the removed folder again along with the copy of the state.
    EXPECT_TRUE(fs::exists(t.roaming_dir() / "Vexmoor" / "launcher-state.json"));
}

TEST(ResetLauncherState, WaitsForAChangeThatHoldsTheStateLock) {
    TestApp t;
    // `entered` tells that the holder has the lock, and `release` tells it to let go.
    std::promise<void> entered;
    std::promise<void> release;
    std::thread holder([&] {
        (void)t.app().state<vx::state::StateLock>().with([&] {
            entered.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the reset could take the lock before the holder does and finish early.
    entered.get_future().wait();
    auto reset = std::async(std::launch::async, [&] { return t.invoke("reset_launcher_state"); });
    // Still unfinished after 200 ms, the reset is taken to be waiting. A failure here must not end
    // the test, since the holder still has to be released and joined.
    EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Must come before the join and the get(), which would otherwise wait forever.
    release.set_value();
    holder.join();
    EXPECT_TRUE(reset.get().ok);
}

namespace {

// Opens the missing log folder and answers why that failed, or "".
std::string open_missing_logs_folder() {
    TestApp t;
    // Set up before the command runs, so that it is there to record the folder being opened.
    RecordingFolderHandler handler(t.root() / "desktop");
    auto log_dir = t.app().app_log_dir().value();
    // A folder that already exists would make the later check for its creation meaningless.
    if (fs::exists(log_dir))
        return "the log folder exists beforehand";
    auto reply = t.invoke("open_logs_folder");
    if (!reply.ok || reply.json != "null")
        return "open_logs_folder answered " + reply.json;
    if (!fs::is_directory(log_dir))
        return "the log folder was not created";
    // The handler may record the folder after the command has replied, so this waits for it. The
    // exact text, one path and one newline, also rules out a second opening.
    if (!eventually([&] { return handler.recorded() == log_dir.string() + "\n"; }))
        return "the handler was given: " + handler.recorded();
    return "";
}

} // namespace

TEST(OpenLogsFolder, CreatesAMissingFolderAndHandsItToTheDefaultHandler) {
    // GIO keeps the desktop's handlers of its first use: the opening runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed EXPECT in the child would not reach this process, so the helper returns its reason
    // as text, and only the exit code, 0 for success, is checked here.
    EXPECT_EXIT(exit_with(open_missing_logs_folder()), ::testing::ExitedWithCode(0), "");
}

TEST(OpenLogsFolder, ALogFolderThatCannotBeCreated) {
    TestApp t;
    auto log_dir = t.app().app_log_dir().value();
    // A plain file takes the place of the log folder's parent, so creating the folder beneath it
    // fails with error 20, "Not a directory", on Linux.
    write_file(log_dir.parent_path(), "a file where the data folder should be");
    auto reply = t.invoke("open_logs_folder");
    EXPECT_FALSE(reply.ok);
    // The error reply is a bare JSON string, so it is parsed before it is compared.
    EXPECT_EQ(Json::parse(reply.json), "Failed to create log dir: Not a directory (os error 20)");
}
