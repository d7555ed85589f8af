// Registers the launch commands' bodies with the dispatcher.
#include "commands/launch/client_options.h"
#include "commands/launch/fps_patch.h"
#include "commands/launch/register_clients.h"
#include "commands/registration.h"

namespace vx::commands::launch {

void register_commands(dispatch::CommandRegistry &registry) {
    register_client_commands(registry);

    registry.set_record<ClientOptions>("ClientOptions");

    registry.set_body("patch_dazavo_fps",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record_or_error(apply_fps_patch_unless_running(
                              ctx.app, ctx.args.text("installPath"), ctx.args.f32("fps")));
                      });
    registry.set_body("read_options_cfg",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record_or_error(read_options_cfg(ctx.args.text("installPath")));
                      });
    registry.set_body(
        "write_options_cfg", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
            return null_or_error(write_options_cfg(ctx.args.text("installPath"),
                                                   ctx.args.get<ClientOptions>("options")));
        });
    registry.set_body("options_cfg_exists",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return Json(options_cfg_exists(ctx.args.text("installPath")));
                      });
}

} // namespace vx::commands::launch
