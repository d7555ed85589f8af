// Registers the patch commands' bodies with the dispatcher: the patch and repair commands and the
// installation state checks.
#include "commands/patch/install_checks.h"
#include "commands/patch/patch_commands.h"
#include "commands/patch/repair_run.h"
#include "commands/registration.h"
#include "verifier/verify_report.h"

namespace vx::commands::patch {

void register_commands(dispatch::CommandRegistry &registry) {
    registry.set_body("start_patch", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(
            start_patch(ctx.app, ctx.args.text("channel"), ctx.args.text("installPath")));
    });
    registry.set_body("pause_patch", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(pause_patch(ctx.app.state<patcher::PatchEngineState>()));
    });
    registry.set_body("resume_patch", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        resume_patch(ctx.app.state<patcher::PatchEngineState>());
        return Json(nullptr);
    });
    registry.set_body("cancel_patch", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(cancel_patch(ctx.app.state<patcher::PatchEngineState>()));
    });
    registry.set_body("get_patch_session",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return get_patch_session(ctx.app, ctx.args.text("channel"));
                      });
    registry.set_body("start_repair", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        return null_or_error(start_repair(ctx.app, ctx.args.text("channel"),
                                          ctx.args.text("installPath"),
                                          ctx.args.get<verifier::VerifyReport>("report")));
    });
    registry.set_body("check_install_valid",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record_or_error(check_install_valid(ctx.args.text("installPath")));
                      });
    registry.set_body(
        "check_install_state_remote", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
            return record_or_error(
                check_install_state_remote(ctx.args.text("channel"), ctx.args.text("installPath"),
                                           ctx.args.opt_text("installedVersion")));
        });
    registry.set_body("validate_remote_files",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record::write(validate_remote_files(
                              ctx.args.text("installPath"),
                              ctx.args.get<std::vector<patcher::ExpectedFile>>("expectedFiles")));
                      });
}

} // namespace vx::commands::patch
