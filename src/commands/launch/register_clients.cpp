// Bodies of the game launch, client control and pre-flight commands.
#include "commands/launch/register_clients.h"

#include "commands/launch/client_control.h"
#include "commands/launch/launch_game.h"
#include "commands/launch/preflight.h"

namespace vx::commands::launch {

void register_client_commands(dispatch::CommandRegistry &registry) {
    registry.set_body("launch_game", [](dispatch::CommandContext &ctx) {
        const auto &a = ctx.args;
        return launch_game(ctx.app, {a.text("channel"), a.text("installPath"), a.text_list("args"),
                                     a.flag("safeMode"), a.text("loginHost"), a.u16("loginPort"),
                                     a.opt_text("sessionId"), a.opt_text("loginUsername"),
                                     a.opt_u32("adminLevel"), a.opt_text("serverEnv")});
    });
    registry.set_body("preflight_check", [](dispatch::CommandContext &ctx) {
        return preflight_check(ctx.app, ctx.args.text("installPath"));
    });
    registry.set_body("get_game_state",
                      [](dispatch::CommandContext &ctx) { return get_game_state(ctx.app); });
    registry.set_body("validate_running_clients", [](dispatch::CommandContext &ctx) {
        return validate_running_clients(ctx.app);
    });
    registry.set_body("force_kill_game", [](dispatch::CommandContext &ctx) {
        return force_kill_game(ctx.app, ctx.args.opt_u32("pid"));
    });
}

} // namespace vx::commands::launch
