// Registers the diagnostics commands' bodies with the dispatcher.
#include "commands/diagnostics/environment_info.h"
#include "commands/diagnostics/storage_probe.h"
#include "commands/diagnostics/support_commands.h"
#include "commands/registration.h"

namespace vx::commands::diagnostics {

namespace {

using dispatch::CommandContext;
using dispatch::CommandResult;

} // namespace

void register_commands(dispatch::CommandRegistry &registry) {
    registry.set_body("get_environment_info", [](CommandContext &ctx) -> CommandResult {
        auto info = collect_environment_info(ctx.app);
        if (!info)
            return std::unexpected(info.error());
        return to_json(*info);
    });
    registry.set_body("export_diagnostics", [](CommandContext &ctx) -> CommandResult {
        auto path = export_diagnostics(ctx.app, ctx.args.text("outputPath"));
        if (!path)
            return std::unexpected(path.error());
        return Json(*path);
    });
    registry.set_body("open_logs_folder",
                      [](CommandContext &ctx) { return null_or_error(open_logs_folder(ctx.app)); });
    registry.set_body("reset_launcher_state", [](CommandContext &ctx) {
        return null_or_error(reset_launcher_state(ctx.app));
    });
    registry.set_body("test_session_storage", [](CommandContext &) -> CommandResult {
        return to_json(test_session_storage());
    });
}

} // namespace vx::commands::diagnostics
