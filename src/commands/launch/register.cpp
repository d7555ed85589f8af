// The launch commands, the client's own files (`options.cfg`, the frame-rate cap), and the game
// events a client's start and end send.
#include "commands/launch/client_options.h"
#include "commands/launch/fps_patch.h"
#include "commands/launch/register_clients.h"
#include "commands/registration.h"
#include "launcher/game_events.h"

namespace vx::commands::launch {

// Binds the page's command names to the functions that do the work, after handing the same
// registry to `register_client_commands` for the launch and process commands. Each lambda adapts
// the decoded arguments to its target and drops the app handle where the target takes none.
// Declared arguments and lambda parameters pair up by position, so both lists must change
// together.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    register_client_commands(registry);

    registry.add(command("patch_dazavo_fps", path("installPath"), arg<float>("fps")),
                 [](AppHandle &app, const std::string &install_path, float fps) {
                     return apply_fps_patch_unless_running(app, install_path, fps);
                 });
    registry.add(command("read_options_cfg", path("installPath")),
                 [](AppHandle &, const std::string &install_path) {
                     return read_options_cfg(install_path);
                 });
    registry.add(command("write_options_cfg", path("installPath"), arg<ClientOptions>("options")),
                 [](AppHandle &, const std::string &install_path, const ClientOptions &options) {
                     return write_options_cfg(install_path, options);
                 });
    registry.add(command("options_cfg_exists", path("installPath")),
                 [](AppHandle &, const std::string &install_path) {
                     return options_cfg_exists(install_path);
                 });

    // The event names come from the launcher's shared constants, not from literals repeated here,
    // so a changed constant carries over to this registration.
    registry.add_event(launcher::kGameStartedEvent);
    registry.add_event(launcher::kGameExitedEvent);
    registry.add_event(launcher::kGameCrashedEvent);
}

} // namespace vx::commands::launch
