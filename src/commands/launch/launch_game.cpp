// launch_game. Each step that fails ends the launch with its error text; what earlier steps wrote
// stays. Everything from the client cap onward is start_game_client.
#include "commands/launch/launch_game.h"

#include "commands/launch/fps_patch.h"
#include "launcher/client_config.h"
#include "launcher/client_start.h"
#include "lib/logging.h"
#include "qol_settings/qol_ini.h"
#include "state/state_store.h"

namespace vx::commands::launch {

namespace {

// Applies the INI's frame-rate cap when it is above 0; the launch goes on whatever happens.
void apply_launch_fps_cap(AppHandle &app, const std::string &install_path) {
    auto limit = qol_settings::read_qol_fps_limit(install_path);
    if (!limit || !(*limit > 0.0f))
        return; // absent, 0 or below, or not a number
    auto logger = log::get("vx_launcher_lib::commands::launch");
    auto patched = apply_fps_patch_unless_running(app, install_path, *limit);
    if (patched)
        logger->info("Launch-time FPS patch: {}", patched->message);
    else
        logger->debug("Launch-time FPS patch skipped: {}", patched.error());
}

} // namespace

dispatch::CommandResult launch_game(AppHandle &app, const LaunchGameArgs &request) {
    // A state that cannot be loaded counts as the default state.
    auto state = state::load_local_state(app).value_or(state::state_default());
    const auto &game = state.settings.game;

    if (auto done = launcher::ensure_dazavo_cfg(request.install_path); !done)
        return std::unexpected(done.error());
    if (auto done = launcher::write_login_cfg(request.install_path, request.login_host,
                                              request.login_port, game.zoom);
        !done)
        return std::unexpected(done.error());
    if (auto done =
            launcher::update_user_cfg(request.install_path, request.admin_level.value_or(0));
        !done)
        return std::unexpected(done.error());

    apply_launch_fps_cap(app, request.install_path);

    launcher::ClientLaunch launch;
    launch.channel = request.channel;
    launch.install_path = request.install_path;
    launch.args = request.args;
    launch.safe_mode = request.safe_mode;
    launch.login_host = request.login_host;
    launch.login_port = request.login_port;
    launch.session_id = request.session_id;
    launch.login_username = request.login_username;
    launch.server_env = request.server_env;
    auto installed = state.installed_manifests.find(request.channel);
    launch.version =
        installed != state.installed_manifests.end() ? installed->second.version : "unknown";
    launch.ram_mb = game.ram_mb;
    launch.zoom = game.zoom;
    launch.allow_multi_instance = game.allow_multi_instance;

    auto pid = launcher::start_game_client(app, launch);
    if (!pid)
        return std::unexpected(pid.error());
    return Json(*pid);
}

} // namespace vx::commands::launch
