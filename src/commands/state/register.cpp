// The launcher state's commands.
#include "commands/registration.h"
#include "commands/state/state_commands.h"

namespace vx::commands::state {

// Most entries name their body directly, because its parameters after the app handle match the
// declared arguments in order and type. Reordering either side alone would mix up arguments of the
// same type, such as the four texts of update_installed_manifest.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    // The body answers ready-made Json, so the record type behind it is named here.
    registry.add(command("get_local_state").replies<vx::state::LocalState>(), get_local_state);
    registry.add(command("set_channel", text("channel")), set_channel);
    registry.add(command("set_install_path", text("channel"), path("path")), set_install_path);
    registry.add(command("update_installed_manifest", text("channel"), text("version"),
                         text("buildId"), text("manifestHash")),
                 update_installed_manifest);
    // The settings arrive as one whole record, not field by field.
    registry.add(command("save_game_settings", arg<GameSettings>("settings")), save_game_settings);
    // All three parts are optional; a call without an access token is how a sign-out arrives.
    registry.add(command("save_auth_tokens", arg<std::optional<std::string>>("accessToken"),
                         arg<std::optional<std::string>>("refreshToken"),
                         arg<std::optional<std::int64_t>>("expiresAt")),
                 [](AppHandle& app, const std::optional<std::string>& access,
                    const std::optional<std::string>& refresh,
                    const std::optional<std::int64_t>& expires_at) {
                     // Gathers the three arguments into one AuthState in field order: access
                     // token, refresh token, expiry.
                     return save_auth_tokens(app, AuthState{access, refresh, expires_at});
                 });
    // Without `days` the stored preference is emptied.
    registry.add(command("save_session_duration_preference", arg<std::optional<std::uint32_t>>("days")),
                 save_session_duration_preference);
    registry.add(command("mark_tauri_launch"), mark_tauri_launch);
    registry.add(command("mark_settings_configured"), mark_settings_configured);
    registry.add(command("mark_legacy_migration_handled"), mark_legacy_migration_handled);
    registry.add(command("clear_download_session"), clear_download_session);
    registry.add(command("clear_local_state"), clear_local_state);
}

} // namespace vx::commands::state
