// What the launcher makes for itself (data and log folders, log, store, stable copies, tokens and
// their key, download sessions) is the user's alone, whatever the file-creation mask.
#include "lib/logging.h"
#include "patcher/download_session.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::Json;

// Runs the launcher's own writers under a mask of 0, then walks the folders they filled and checks
// the mode of what is there. The log sink is attached just long enough for one line, and then
// commands and a saved download session produce the other files. The expected files are checked
// first, because the walk would say nothing about a file that was not made. The two top folders
// are checked apart, since a recursive iterator does not yield its own starting folder.
TEST(PrivateFiles, EverythingTheLauncherMakesForItselfIsTheUsersAloneWhateverTheUmask) {
    vx::testing::ScopedUmask permissive(0);
    vx::testing::TestApp t;
    auto data = t.app().app_data_dir().value();
    auto sink = vx::log::make_size_limited_file_sink(
        t.app().app_log_dir().value() / "vx-launcher.log", vx::log::kMaxLogFileBytes);
    vx::log::add_sink(sink);
    vx::log::get("vx_launcher_lib::lib")->info("a line with the player's paths");
    vx::log::remove_sink(sink);
    ASSERT_TRUE(t.invoke("set_channel", {{"channel", "LIVE"}}).ok);
    ASSERT_TRUE(t.invoke("save_auth_tokens", {{"accessToken", "a"}, {"refreshToken", "r"}}).ok);
    ASSERT_TRUE(t.invoke("test_session_storage").ok);
    ASSERT_TRUE(vx::patcher::save_download_session(
        data, vx::patcher::new_download_session("LIVE", "2", 300)));

    auto stable = t.roaming_dir() / "Vexmoor";
    for (const auto &made : {t.app().app_log_dir().value() / "vx-launcher.log",
                             data / "launcher-state.json", data / "session/LIVE.json",
                             stable / "launcher-state.json", stable / "launcher-auth.json"})
        EXPECT_TRUE(fs::is_regular_file(made)) << made;
    for (const auto &top : {data, stable}) {
        EXPECT_EQ(mode_of(top), 0700u) << top;
        for (const auto &entry : fs::recursive_directory_iterator(top))
            EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
}
