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
        return record_or_error(collect_environment_info(ctx.app));
    });
    registry.set_body("export_diagnostics", [](CommandContext &ctx) -> CommandResult {
        return record_or_error(export_diagnostics(ctx.app, ctx.args.text("outputPath")));
    });
    registry.set_body("open_logs_folder",
                      [](CommandContext &ctx) { return null_or_error(open_logs_folder(ctx.app)); });
    registry.set_body("reset_launcher_state", [](CommandContext &ctx) {
        return null_or_error(reset_launcher_state(ctx.app));
    });
    registry.set_body("test_session_storage", [](CommandContext &) -> CommandResult {
        return record::write(test_session_storage());
    });
}

} // namespace vx::commands::diagnostics
