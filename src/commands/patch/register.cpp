// The patch commands: the patch and repair runs and the installation state checks; and the patch
// events the runs send.
#include "commands/patch/install_checks.h"
#include "commands/patch/patch_commands.h"
#include "commands/patch/repair_run.h"
#include "commands/registration.h"
#include "patcher/download_session.h"
#include "patcher/manifest_updater.h"
#include "patcher/patch_events.h"
#include "verifier/verify_report.h"

namespace vx::commands::patch {

// Ties each command name the page calls to its typed arguments and its body. Bodies that need only
// the engine's flags or plain arguments are wrapped in small lambdas, which keeps the app handle
// out of their signatures. The names and argument keys are what callers send, so changing one here
// breaks the page unless it changes too.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    // Marked as a long run, as are the repair and the remote state check: all three can wait on
    // the network.
    registry.add(command("start_patch", text("channel"), path("installPath")).long_run(),
                 start_patch);
    // Pause, resume and cancel are commands of their own because they must arrive while a run is
    // still going. They act only on the PatchEngineState that the run also reads.
    registry.add(command("pause_patch"), [](AppHandle &app) {
        return pause_patch(app.state<patcher::PatchEngineState>());
    });
    // Returns nothing to the page, while pause and cancel pass on what their functions return.
    registry.add(command("resume_patch"), [](AppHandle &app) {
        resume_patch(app.state<patcher::PatchEngineState>());
    });
    registry.add(command("cancel_patch"), [](AppHandle &app) {
        return cancel_patch(app.state<patcher::PatchEngineState>());
    });
    // The reply type is named explicitly; it is optional, as a channel may have no saved session.
    registry.add(command("get_patch_session", text("channel"))
                     .replies<std::optional<patcher::DownloadSessionFile>>(),
                 get_patch_session);
    // The verification report comes back from the page as an argument, so the repair works on the
    // report it is given and does not verify again.
    registry.add(command("start_repair", text("channel"), path("installPath"),
                         arg<verifier::VerifyReport>("report"))
                     .long_run(),
                 start_repair);
    registry.add(command("check_install_valid", path("installPath")),
                 [](AppHandle &, const std::string &install_path) {
                     return check_install_valid(install_path);
                 });
    // `installedVersion` is optional, so the check can also be asked for when no version is known.
    registry.add(command("check_install_state_remote", text("channel"), path("installPath"),
                         arg<std::optional<std::string>>("installedVersion"))
                     .long_run(),
                 [](AppHandle &, const std::string &channel, const std::string &install_path,
                    const std::optional<std::string> &installed_version) {
                     return check_install_state_remote(channel, install_path, installed_version);
                 });
    // The expected files come from the caller; this command takes no channel.
    registry.add(command("validate_remote_files", path("installPath"),
                         arg<std::vector<patcher::ExpectedFile>>("expectedFiles")),
                 [](AppHandle &, const std::string &install_path,
                    const std::vector<patcher::ExpectedFile> &expected_files) {
                     return validate_remote_files(install_path, expected_files);
                 });

    // Declares the events under the same constants the runs emit them with, so a new patch event
    // needs its line here as well as its emit.
    registry.add_event(patcher::kPatchProgressEvent);
    registry.add_event(patcher::kPatchPausedEvent);
    registry.add_event(patcher::kPatchErrorEvent);
    registry.add_event(patcher::kPatchLockedFileEvent);
    registry.add_event(patcher::kPatchCompleteEvent);
}

} // namespace vx::commands::patch
