// The state commands' bodies.
#include "commands/state/state_commands.h"

#include "state/stable_store.h"
#include "state/state_store.h"

#include <fmt/format.h>

namespace vx::commands::state {

using vx::state::LocalState;
using vx::state::update_local_state;

// Loads the state anew for each call and turns it into Json. A failed load returns its error text
// instead of an empty state, so the page can tell the two apart.
std::expected<Json, std::string> get_local_state(AppHandle& app) {
    auto state = vx::state::load_local_state(app);
    if (!state) return std::unexpected(state.error());
    return record::write(*state);
}

// Like most commands here, hands a small change to update_local_state and returns its result, so a
// failed update reaches the page as text. The channel name is stored as given.
std::expected<void, std::string> set_channel(AppHandle& app, const std::string& channel) {
    return update_local_state(app, [&](LocalState& s) { s.selected_channel = channel; });
}

std::expected<void, std::string> set_install_path(AppHandle& app, const std::string& channel,
                                                  const std::string& path) {
    // Adds the channel's path or replaces the one it had; paths of other channels stay.
    return update_local_state(app, [&](LocalState& s) { s.install_paths.insert_or_assign(channel, path); });
}

std::expected<void, std::string> update_installed_manifest(AppHandle& app, const std::string& channel,
                                                           const std::string& version,
                                                           const std::string& build_id,
                                                           const std::string& manifest_hash) {
    return update_local_state(app, [&](LocalState& s) {
        // Replaces the channel's entry as a whole, so version, build id and hash always come from
        // the same call and never mix with an older entry.
        s.installed_manifests.insert_or_assign(
            channel, vx::state::InstalledManifestInfo{version, build_id, manifest_hash});
    });
}

// Empties the session field of the launcher state and changes no other field of it.
std::expected<void, std::string> clear_download_session(AppHandle& app) {
    return update_local_state(app, [](LocalState& s) { s.download_session.reset(); });
}

// Replaces all game settings at once. Nothing is merged, so the caller must send the complete
// record, including the values it did not change.
std::expected<void, std::string> save_game_settings(AppHandle& app, const GameSettings& settings) {
    return update_local_state(app, [&](LocalState& s) { s.settings.game = settings; });
}

// An empty `days` is stored as empty, which takes back an earlier choice.
std::expected<void, std::string> save_session_duration_preference(AppHandle& app,
                                                                  std::optional<std::uint32_t> days) {
    return update_local_state(app, [&](LocalState& s) { s.preferred_session_days = days; });
}

// Sets a flag that the commands here never set back one by one, so calling it again changes
// nothing. The next two commands work the same way.
std::expected<void, std::string> mark_settings_configured(AppHandle& app) {
    return update_local_state(app, [](LocalState& s) { s.settings_configured = true; });
}

std::expected<void, std::string> mark_legacy_migration_handled(AppHandle& app) {
    return update_local_state(app, [](LocalState& s) { s.legacy_migration_handled = true; });
}

std::expected<void, std::string> mark_tauri_launch(AppHandle& app) {
    return update_local_state(app, [](LocalState& s) { s.has_launched_from_tauri = true; });
}

// Goes through the state's own reset instead of an update, as it is meant for the whole state and
// not for one field.
std::expected<void, std::string> clear_local_state(AppHandle& app) {
    return vx::state::reset_local_state(app);
}

namespace {

// Builds the sentence shown when the token file cannot be written. It names the real folder when
// that can be resolved, else a readable placeholder, so the user knows which folder to allow.
std::string persist_failure_text(const std::string& error) {
    auto folder = vx::state::stable_data_dir();
    const std::string shown = folder ? (*folder / "").string() : std::string("$APPDATA/Vexmoor/");
    return fmt::format("Failed to persist session to {}: {}. This is usually caused by antivirus / "
                       "Controlled Folder Access blocking writes to your AppData folder.",
                       shown, error);
}

} // namespace

// The access token alone decides: with one, the tokens are written; without one, the file is
// removed, even if a refresh token was passed.
std::expected<void, std::string> save_auth_tokens(AppHandle& app, const AuthState& auth) {
    // The token file is written or deleted inside the update, after its load: a load that found
    // no token file would otherwise put the stored tokens back into it just after a sign-out
    // deleted it.
    return vx::state::update_local_state_checked(
        app, [&](LocalState& s) -> std::expected<void, std::string> {
            // Only a failed write gets the longer text about blocked folders; a failed removal
            // returns its own error.
            if (auth.access_token) {
                if (auto written = vx::state::write_stable_auth(app, auth); !written)
                    return std::unexpected(persist_failure_text(written.error()));
            } else if (auto removed = vx::state::remove_stable_auth_file(); !removed) {
                return std::unexpected(removed.error());
            }
            // Set only once the file step has succeeded. After an error the callback has already
            // returned, with the state's tokens untouched.
            s.auth = auth;
            return {};
        });
}

} // namespace vx::commands::state
