// Registers the self-update commands' bodies with the dispatcher.
#include "commands/registration.h"
#include "commands/updater/dismiss_update.h"
#include "commands/updater/update_commands.h"

namespace vx::commands::updater {

void register_commands(dispatch::CommandRegistry& registry) {
    registry.set_body("check_for_update",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record_or_error(check_for_update(ctx.app));
                      });
    registry.set_body("download_and_install_update",
                      [](dispatch::CommandContext& ctx) -> dispatch::CommandResult {
                          return download_and_install_update(ctx.app);
                      });
    registry.set_body("dismiss_update",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return null_or_error(dismiss_update(ctx.app.state<UpdaterState>(),
                                                              ctx.args.text("version")));
                      });
}

} // namespace vx::commands::updater
