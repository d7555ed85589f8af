// Registers the state commands' bodies with the dispatcher.
#include "commands/registration.h"
#include "commands/state/state_commands.h"

namespace vx::commands::state {

namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;

} // namespace

void register_commands(dispatch::CommandRegistry& registry) {
    registry.set_record<GameSettings>("GameSettings");

    registry.set_body("get_local_state",
                      [](CommandContext& ctx) -> CommandResult { return get_local_state(ctx.app); });
    registry.set_body("set_channel", [](CommandContext& ctx) {
        return null_or_error(set_channel(ctx.app, ctx.args.text("channel")));
    });
    registry.set_body("set_install_path", [](CommandContext& ctx) {
        return null_or_error(set_install_path(ctx.app, ctx.args.text("channel"), ctx.args.text("path")));
    });
    registry.set_body("update_installed_manifest", [](CommandContext& ctx) {
        return null_or_error(update_installed_manifest(ctx.app, ctx.args.text("channel"),
                                                       ctx.args.text("version"), ctx.args.text("buildId"),
                                                       ctx.args.text("manifestHash")));
    });
    registry.set_body("clear_download_session", [](CommandContext& ctx) {
        return null_or_error(clear_download_session(ctx.app));
    });
    registry.set_body("save_auth_tokens", [](CommandContext& ctx) {
        AuthState auth{ctx.args.opt_text("accessToken"), ctx.args.opt_text("refreshToken"),
                       ctx.args.opt_i64("expiresAt")};
        return null_or_error(save_auth_tokens(ctx.app, auth));
    });
    registry.set_body("save_game_settings", [](CommandContext& ctx) {
        return null_or_error(save_game_settings(ctx.app, ctx.args.get<GameSettings>("settings")));
    });
    registry.set_body("save_session_duration_preference", [](CommandContext& ctx) {
        return null_or_error(save_session_duration_preference(ctx.app, ctx.args.opt_u32("days")));
    });
    registry.set_body("mark_settings_configured", [](CommandContext& ctx) {
        return null_or_error(mark_settings_configured(ctx.app));
    });
    registry.set_body("mark_legacy_migration_handled", [](CommandContext& ctx) {
        return null_or_error(mark_legacy_migration_handled(ctx.app));
    });
    registry.set_body("mark_tauri_launch",
                      [](CommandContext& ctx) { return null_or_error(mark_tauri_launch(ctx.app)); });
    registry.set_body("clear_local_state",
                      [](CommandContext& ctx) { return null_or_error(clear_local_state(ctx.app)); });
}

} // namespace vx::commands::state
