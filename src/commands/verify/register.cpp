// Registers the verify commands' bodies with the dispatcher, and the readers of the file-sync
// records that command arguments carry (the patch commands' `report` and `expectedFiles` too).
#include "commands/registration.h"
#include "commands/verify/start_verify.h"
#include "commands/verify/verify_control.h"
#include "patcher/manifest_updater.h"
#include "verifier/verify_report.h"

namespace vx::commands::verify {

void register_commands(dispatch::CommandRegistry &registry) {
    registry.set_record<verifier::VerifyReport>("VerifyReport");
    registry.set_record<std::vector<patcher::ExpectedFile>>("Vec<ExpectedFile>");

    registry.set_body("start_verify", [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
        auto done = start_verify(ctx.app, ctx.args.text("channel"), ctx.args.text("installPath"));
        if (!done)
            return std::unexpected(done.error());
        return Json(nullptr);
    });
    registry.set_body("cancel_verify",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          auto done = cancel_verify(ctx.app.state<verifier::VerifyEngineState>());
                          if (!done)
                              return std::unexpected(done.error());
                          return Json(nullptr);
                      });
    registry.set_body("get_verify_report",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return get_verify_report(ctx.app.state<verifier::VerifyEngineState>());
                      });
}

} // namespace vx::commands::verify
