// The verification commands, and the verify events the scan sends.
#include "commands/registration.h"
#include "commands/verify/start_verify.h"
#include "commands/verify/verify_control.h"
#include "verifier/scanner.h"
#include "verifier/verify_report.h"

namespace vx::commands::verify {

// Binds the verify commands to their bodies and declares the events a scan can send. start_verify
// is marked long-running, as it waits for its scan. The other two receive the shared engine state,
// which is how a cancel reaches a scan in progress.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    registry.add(command("start_verify", text("channel"), path("installPath")).long_run(),
                 start_verify);
    registry.add(command("cancel_verify"), [](AppHandle &app) {
        return cancel_verify(app.state<verifier::VerifyEngineState>());
    });
    // The body returns plain Json, so the reply's real shape, a report or null, has to be named
    // here.
    registry.add(command("get_verify_report").replies<std::optional<verifier::VerifyReport>>(),
                 [](AppHandle &app) {
                     return get_verify_report(app.state<verifier::VerifyEngineState>());
                 });

    registry.add_event(verifier::kVerifyProgressEvent);
    registry.add_event(verifier::kVerifyFileInvalidEvent);
    registry.add_event(kVerifyCompleteEvent);
    registry.add_event(kVerifyErrorEvent);
}

} // namespace vx::commands::verify
