// The game launch, client control and pre-flight commands.
#include "commands/launch/register_clients.h"

#include "commands/launch/client_control.h"
#include "commands/launch/launch_game.h"
#include "commands/launch/preflight.h"
#include "launcher/game_state.h"

namespace vx::commands::launch {

// Describes each client command to the registry: its page name, the arguments to decode and,
// through `replies`, the type of its answer. Commands whose handler already has a fitting
// signature are registered directly, while the others go through a lambda that regroups or drops
// arguments. Nothing is launched or checked during registration; the handlers run when a command
// is called.
void register_client_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    using OptText = std::optional<std::string>;
    registry.add(command("launch_game", text("channel"), path("installPath"),
                         arg<std::vector<std::string>>("args"), arg<bool>("safeMode"),
                         text("loginHost"), arg<std::uint16_t>("loginPort"),
                         arg<OptText>("sessionId"), arg<OptText>("loginUsername"),
                         arg<std::optional<std::uint32_t>>("adminLevel"), arg<OptText>("serverEnv"))
                     .replies<std::uint32_t>(),
                 [](AppHandle &app, const std::string &channel, const std::string &install_path,
                    const std::vector<std::string> &args, bool safe_mode,
                    const std::string &login_host, std::uint16_t login_port,
                    const OptText &session_id, const OptText &login_username,
                    const std::optional<std::uint32_t> &admin_level, const OptText &server_env) {
                     // The braced list fills the launch request by position. Several neighbours
                     // share a type, such as `session_id` and `login_username`, so swapping two of
                     // them would still compile and send each value to the wrong member.
                     return launch_game(app, {channel, install_path, args, safe_mode, login_host,
                                              login_port, session_id, login_username, admin_level,
                                              server_env});
                 });
    // Registered without a lambda, so the signature of `force_kill_game` itself has to match the
    // declared argument, a process id that may be absent.
    registry.add(command("force_kill_game", arg<std::optional<std::uint32_t>>("pid"))
                     .replies<std::nullptr_t>(),
                 force_kill_game);
    registry.add(command("get_game_state").replies<launcher::GameStateSnapshot>(), get_game_state);
    registry.add(command("validate_running_clients").replies<std::uint32_t>(),
                 validate_running_clients);
    // The channel is read (and so checked) here; the checks need only the folder.
    registry.add(command("preflight_check", text("channel"), path("installPath"))
                     .replies<PreflightResult>(),
                 [](AppHandle &app, const std::string &, const std::string &install_path) {
                     return preflight_check(app, install_path);
                 });
}

} // namespace vx::commands::launch
