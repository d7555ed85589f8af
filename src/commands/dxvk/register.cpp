// Registers the DXVK commands' bodies with the dispatcher.
#include "commands/dxvk/dxvk_commands.h"
#include "commands/registration.h"

namespace vx::commands::dxvk {

void register_commands(dispatch::CommandRegistry &registry) {
    registry.set_body("install_dxvk", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(install_dxvk(ctx.app, ctx.args.text("installPath")));
    });
    registry.set_body("remove_dxvk", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(remove_dxvk(ctx.args.text("installPath")));
    });
}

} // namespace vx::commands::dxvk
