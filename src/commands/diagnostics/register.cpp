// The diagnostics commands.
#include "commands/diagnostics/environment_info.h"
#include "commands/diagnostics/storage_probe.h"
#include "commands/diagnostics/support_commands.h"
#include "commands/registration.h"

namespace vx::commands::diagnostics {

// Binds each command name to the function that answers it; of these, export_diagnostics alone
// declares an argument, the path `outputPath`.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    registry.add(command("export_diagnostics", path("outputPath")), export_diagnostics);
    registry.add(command("get_environment_info"), collect_environment_info);
    registry.add(command("open_logs_folder"), open_logs_folder);
    registry.add(command("reset_launcher_state"), reset_launcher_state);
    // The probe takes no parameters, so the lambda accepts the application handle and drops it.
    registry.add(command("test_session_storage"), [](AppHandle &) { return test_session_storage(); });
}

} // namespace vx::commands::diagnostics
