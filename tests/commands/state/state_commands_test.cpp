// The twelve state commands and the three named state changes, through the dispatcher.
#include "state/local_state.h"
#include "state/stable_store.h"
#include "state/state_changes.h"
#include "state/state_store.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

using namespace vx::state;
using vx::Json;
using vx::testing::TestApp;
using vx::testing::read_file;
using vx::testing::write_file;
namespace record = vx::record;

namespace {

std::filesystem::path token_file(TestApp& t) { return t.roaming_dir() / "Vexmoor" / "launcher-auth.json"; }

// Each call loads the state afresh, so it shows what was stored rather than what a command
// answered. `value()` throws when the load failed, which ends the test there.
LocalState loaded(TestApp& t) { return load_local_state(t.app()).value(); }

// Invokes a command that answers null and fails the test otherwise.
void ok(TestApp& t, const std::string& name, Json args = Json::object()) {
    // The checks below are EXPECTs, so a failed step is reported under its command name and the
    // test still goes on to its later steps.
    auto reply = t.invoke(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    EXPECT_EQ(reply.json, "null") << name;
}

// An error reply is a JSON string, so parsing it strips the quotes and escapes, and callers
// compare plain text.
std::string error_of(TestApp& t, const std::string& name, Json args = Json::object()) {
    auto reply = t.invoke(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name;
    return Json::parse(reply.json).get<std::string>();
}

} // namespace

TEST(StateCommands, GetLocalStateAnswersTheWholeStateWithPlainTokens) {
    TestApp t;
    auto first = t.invoke("get_local_state");
    ASSERT_TRUE(first.ok) << first.json;
    // Comparing the text instead of parsed JSON also pins the field order and the compact layout
    // of the answer.
    EXPECT_EQ(first.json, record::to_compact_text(state_default()));

    ok(t, "save_auth_tokens", {{"accessToken", "acc"}, {"refreshToken", "ref"}, {"expiresAt", 1700000000}});
    auto after = t.invoke("get_local_state");
    ASSERT_TRUE(after.ok) << after.json;
    EXPECT_EQ(Json::parse(after.json)["auth"],
              (Json{{"accessToken", "acc"}, {"refreshToken", "ref"}, {"expiresAt", 1700000000}}));
}

TEST(StateCommands, ChannelFolderAndManifestEntriesAreKeptPerChannelText) {
    TestApp t;
    ok(t, "set_channel", {{"channel", ""}});
    EXPECT_EQ(loaded(t).selected_channel, "") << "an empty channel is present, not absent";
    // Null is refused where an empty string is accepted: the argument must be a string, and null
    // does not serve as a way to unset the channel.
    EXPECT_EQ(error_of(t, "set_channel", {{"channel", nullptr}}),
              "invalid args `channel` for command `set_channel`: invalid type: null, expected a string");

    ok(t, "set_channel", {{"channel", "LIVE"}});
    ok(t, "set_install_path", {{"channel", "LIVE"}, {"path", "/a"}});
    ok(t, "set_install_path", {{"channel", "live"}, {"path", "/b"}});
    // The third call hits an existing key and replaces it. Keys are compared with their case, so
    // three calls leave two entries: LIVE goes from /a to /c, while live keeps /b.
    ok(t, "set_install_path", {{"channel", "LIVE"}, {"path", "/c"}});
    auto state = loaded(t);
    EXPECT_EQ(state.install_paths, (std::map<std::string, std::string>{{"LIVE", "/c"}, {"live", "/b"}}));
    EXPECT_EQ(state.selected_channel, "LIVE");

    ok(t, "update_installed_manifest", {{"channel", "TC"}, {"version", "1.0"}, {"buildId", "b1"}, {"manifestHash", "h"}});
    // The second call replaces the whole TC entry. The empty hash overwrites "h" as well; it is
    // stored as given and does not mean "keep the old one".
    ok(t, "update_installed_manifest", {{"channel", "TC"}, {"version", "2.0"}, {"buildId", "b2"}, {"manifestHash", ""}});
    EXPECT_EQ(loaded(t).installed_manifests,
              (std::map<std::string, InstalledManifestInfo>{{"TC", {"2.0", "b2", ""}}}));
}

TEST(StateCommands, OnlyClearingAndAPatchRunEndTheDownloadRecord) {
    TestApp t;
    LocalState stored;
    stored.installed_manifests["LIVE"] = {"1.0", "b1", "old-hash"};
    stored.download_session = DownloadSession{"LIVE", "2.0", {"c"}};
    // The download session is planted by writing the state file directly, with the record nested
    // under the "state" key, where the loader looks for it.
    write_file(t.app().app_data_dir().value() / "launcher-state.json",
               Json{{"state", record::write(stored)}}.dump());

    // This entry is for TC while the session belongs to LIVE, so the session must come through the
    // save unchanged, field for field.
    ok(t, "update_installed_manifest", {{"channel", "TC"}, {"version", "1"}, {"buildId", "b"}, {"manifestHash", ""}});
    EXPECT_EQ(loaded(t).download_session, stored.download_session);

    // One call does both halves: it replaces the LIVE entry 1.0/b1/old-hash with 2.0/b2 and an
    // empty hash, and it drops the session.
    ASSERT_TRUE(record_patched_manifest(t.app(), "LIVE", "2.0", "b2", ""));
    auto state = loaded(t);
    EXPECT_EQ(state.download_session, std::nullopt);
    EXPECT_EQ(state.installed_manifests.at("LIVE"), (InstalledManifestInfo{"2.0", "b2", ""}));

    ok(t, "clear_download_session");
    EXPECT_EQ(loaded(t), state) << "clearing nothing saves the unchanged state";
}

TEST(StateCommands, RemovingAChannelForgetsOnlyItsEntries) {
    TestApp t;
    ok(t, "set_channel", {{"channel", "LIVE"}});
    ok(t, "set_install_path", {{"channel", "LIVE"}, {"path", "/a"}});
    ok(t, "set_install_path", {{"channel", "TC"}, {"path", "/t"}});
    ok(t, "update_installed_manifest", {{"channel", "LIVE"}, {"version", "1"}, {"buildId", "b"}, {"manifestHash", ""}});
    // LIVE has a path and a manifest entry, TC only a path. Removal takes both LIVE entries and
    // leaves TC's path. The selection still reads LIVE afterwards, so code that uses the selected
    // channel must cope with one that has no install path.
    ASSERT_TRUE(remove_channel_from_state(t.app(), "LIVE"));
    auto state = loaded(t);
    EXPECT_EQ(state.install_paths, (std::map<std::string, std::string>{{"TC", "/t"}}));
    EXPECT_TRUE(state.installed_manifests.empty());
    EXPECT_EQ(state.selected_channel, "LIVE");
    ASSERT_TRUE(remove_channel_from_state(t.app(), "DEV")) << "no entries is no error";
    EXPECT_EQ(loaded(t), state);
}

TEST(StateCommands, SaveAuthTokensRemembersAndForgetsTheSignIn) {
    TestApp t;
    ok(t, "set_install_path", {{"channel", "LIVE"}, {"path", "/a"}});
    ok(t, "save_auth_tokens", {{"accessToken", "acc"}, {"refreshToken", "ref"}, {"expiresAt", -3}});
    ASSERT_TRUE(std::filesystem::exists(token_file(t)));
    // The sign-in is kept in two places, the state and the token file. This reads the file side,
    // and the negative expiry shows that the number is carried as a signed value without a range
    // check.
    EXPECT_EQ(read_stable_auth(t.app()), (AuthState{"acc", "ref", -3}));

    // Signing out removes the token file for good: the next loads do not bring the tokens back.
    ok(t, "save_auth_tokens", {{"accessToken", nullptr}, {"refreshToken", nullptr}, {"expiresAt", nullptr}});
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    EXPECT_EQ(loaded(t).auth, AuthState{});
    // The second load is deliberate: if the first one had put the tokens back or written the file
    // again, this load or the file check after it would show it.
    EXPECT_EQ(loaded(t).auth, AuthState{});
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    ok(t, "save_auth_tokens"); // all three missing, and no file to delete

    // A refresh token without an access token stays in the state only.
    ok(t, "save_auth_tokens", {{"refreshToken", "r2"}, {"expiresAt", 9}});
    // The access token decides whether there is a token file. Here the state holds r2 and 9, and
    // the file stays absent.
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    EXPECT_EQ(loaded(t).auth, (AuthState{std::nullopt, "r2", 9}));
}

TEST(StateCommands, SaveAuthTokensRefusesBadArgumentsAndUnwritableFolders) {
    TestApp t;
    ok(t, "save_auth_tokens", {{"accessToken", "keep"}});
    const auto token_text = read_file(token_file(t));
    // Arguments are read before anything is saved. The access token "new" is valid by itself, but
    // the fractional expiry refuses the whole call, so both the file and the state still hold
    // "keep".
    EXPECT_EQ(error_of(t, "save_auth_tokens", {{"accessToken", "new"}, {"expiresAt", 1.5}}),
              "invalid args `expiresAt` for command `save_auth_tokens`: invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(read_file(token_file(t)), token_text);
    EXPECT_EQ(loaded(t).auth.access_token, "keep");

    TestApp u;
    // A regular file at the folder's path makes creating the folder fail with "Not a directory". A
    // second app is used so that the first one's stored sign-in plays no part.
    write_file(u.roaming_dir() / "Vexmoor", "a file where the stable folder should be");
    EXPECT_EQ(error_of(u, "save_auth_tokens", {{"accessToken", "acc"}}),
              "Failed to persist session to " + (u.roaming_dir() / "Vexmoor/").string() +
                  ": Failed to create Vexmoor data dir: Not a directory (os error 20). This is usually caused "
                  "by antivirus / Controlled Folder Access blocking writes to your AppData folder.");
    // A failed token file write must leave the state without the tokens too; otherwise the command
    // would report an error and yet have signed the player in.
    EXPECT_EQ(loaded(u).auth, AuthState{});
}

TEST(StateCommands, ASignOutThatCannotRemoveTheTokensSaysSo) {
    TestApp t;
    ok(t, "save_auth_tokens", {{"accessToken", "acc"}});
    // Something the launcher cannot delete or replace now stands where the token file was.
    std::filesystem::remove(token_file(t));
    // A directory with something in it cannot be deleted by a plain remove or replaced by a file,
    // so the sign-out gets stuck at this step.
    std::filesystem::create_directories(token_file(t) / "held");
    auto error = error_of(t, "save_auth_tokens", {{"accessToken", nullptr}});
    EXPECT_TRUE(error.starts_with("Failed to remove stable auth file: ")) << error;
    EXPECT_EQ(loaded(t).auth.access_token, "acc") << "the player is not told the sign-in is gone";
}

TEST(StateCommands, GameSettingsAreReplacedWhole) {
    TestApp t;
    ok(t, "save_game_settings", {{"settings", {{"ramMb", 4096}, {"zoom", 12}, {"allowMultiInstance", false}, {"renderer", "vulkan"}}}});
    EXPECT_EQ(loaded(t).settings.game, (GameSettings{4096, 12, false, "vulkan"}));
    // The renderer is left out here and becomes "directx". It does not keep "vulkan" from the
    // first call, because the new settings replace the old record instead of being merged into it.
    ok(t, "save_game_settings", {{"settings", {{"ramMb", 1024}, {"zoom", 5}, {"allowMultiInstance", true}}}});
    auto state = loaded(t);
    EXPECT_EQ(state.settings.game, (GameSettings{1024, 5, true, "directx"}));
    EXPECT_EQ(state.settings.concurrent_downloads, 4u) << "the other settings stay";

    // Unlike the renderer, `ramMb` has no fallback, so leaving it out refuses the call and the
    // stored state stays as it was.
    EXPECT_EQ(error_of(t, "save_game_settings", {{"settings", {{"zoom", 5}}}}),
              "invalid args `settings` for command `save_game_settings`: missing field `ramMb`");
    EXPECT_EQ(loaded(t), state);
}

TEST(StateCommands, SessionDaysAndFlags) {
    TestApp t;
    // Zero is a stored value of its own and differs from having no preference, which is nullopt.
    ok(t, "save_session_duration_preference", {{"days", 0}});
    EXPECT_EQ(loaded(t).preferred_session_days, 0u);
    ok(t, "save_session_duration_preference", {{"days", 30}});
    // Null and a missing argument both clear the preference. A number is saved before each of them
    // (30, then 90) so that there is something to clear.
    ok(t, "save_session_duration_preference", {{"days", nullptr}});
    EXPECT_EQ(loaded(t).preferred_session_days, std::nullopt);
    ok(t, "save_session_duration_preference", {{"days", 90}});
    ok(t, "save_session_duration_preference");
    EXPECT_EQ(loaded(t).preferred_session_days, std::nullopt);
    // The limits are those of an unsigned 32-bit number: 4294967296 is one above the largest,
    // 4294967295. Fractions are not rounded, and the text "30" is not converted.
    for (const Json& bad : {Json(-1), Json(2.5), Json(4294967296ull), Json("30")})
        EXPECT_TRUE(error_of(t, "save_session_duration_preference", {{"days", bad}})
                        .starts_with("invalid args `days` for command `save_session_duration_preference`: "))
            << bad;

    // Two rounds show that the commands set the flags and do not toggle them; a toggle would be
    // back at false after the second round.
    for (int round = 0; round < 2; ++round) {
        ok(t, "mark_settings_configured");
        ok(t, "mark_legacy_migration_handled");
        ok(t, "mark_tauri_launch");
    }
    auto state = loaded(t);
    EXPECT_TRUE(state.settings_configured);
    EXPECT_TRUE(state.legacy_migration_handled);
    EXPECT_TRUE(state.has_launched_from_tauri);
}

TEST(StateCommands, WindowSizeAndClearLocalState) {
    TestApp t;
    ASSERT_TRUE(save_window_size(t.app(), 1600, 900));
    EXPECT_EQ(loaded(t).window_size, (WindowSize{1600.0, 900.0}));
    // The file text is searched because parsed JSON numbers compare 1600 and 1600.0 as equal,
    // which would hide whether the size is written as a floating-point number.
    EXPECT_NE(read_file(t.roaming_dir() / "Vexmoor" / "launcher-state.json").find("\"width\": 1600.0"),
              std::string::npos);

    ok(t, "save_auth_tokens", {{"accessToken", "acc"}});
    // Clearing must delete the token file along with the state, and it also drops the window size
    // saved above, since the whole answer equals the default again.
    ok(t, "clear_local_state");
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    auto reply = t.invoke("get_local_state");
    EXPECT_EQ(reply.json, record::to_compact_text(state_default()));
}
