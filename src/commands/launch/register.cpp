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
                          auto result = apply_fps_patch_unless_running(
                              ctx.app, ctx.args.text("installPath"), ctx.args.f32("fps"));
                          if (!result)
                              return std::unexpected(result.error());
                          return record::write(*result);
                      });
    registry.set_body("read_options_cfg",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          auto options = read_options_cfg(ctx.args.text("installPath"));
                          if (!options)
                              return std::unexpected(options.error());
                          return record::write(*options);
                      });
    registry.set_body("write_options_cfg",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          auto written = write_options_cfg(ctx.args.text("installPath"),
                                                           ctx.args.get<ClientOptions>("options"));
                          if (!written)
                              return std::unexpected(written.error());
                          return Json(nullptr);
                      });
    registry.set_body("options_cfg_exists",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return Json(options_cfg_exists(ctx.args.text("installPath")));
                      });
}

} // namespace vx::commands::launch
