// The self-update commands, and the update events they send.
#include "commands/registration.h"
#include "commands/updater/dismiss_update.h"
#include "commands/updater/update_commands.h"

namespace vx::commands::updater {

void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    registry.add(command("check_for_update").long_run(), check_for_update);
    // Answers only when the update could not be installed, with its error.
    registry.add(command("download_and_install_update").long_run().replies<std::nullptr_t>(),
                 [](AppHandle& app) { return download_and_install_update(app); });
    registry.add(command("dismiss_update", text("version")).at_once(),
                 [](AppHandle& app, const std::string& version) {
                     return dismiss_update(app.state<UpdaterState>(), version);
                 });

    registry.add_event(kUpdateAvailableEvent);
    registry.add_event(kUpdateDownloadProgressEvent);
    registry.add_event(kUpdateReadyEvent);
}

} // namespace vx::commands::updater
