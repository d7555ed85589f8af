// Registers the self-update commands' bodies with the dispatcher.
#include "commands/registration.h"
#include "commands/updater/dismiss_update.h"

namespace vx::commands::updater {

void register_commands(dispatch::CommandRegistry& registry) {
    registry.set_body("dismiss_update", [](dispatch::CommandContext& ctx) -> dispatch::CommandResult {
        auto done = dismiss_update(ctx.app.state<UpdaterState>(), ctx.args.text("version"));
        if (!done) return std::unexpected(done.error());
        return Json(nullptr);
    });
}

} // namespace vx::commands::updater
