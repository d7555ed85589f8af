// open_logs_folder, reset_launcher_state and export_diagnostics.
#include "commands/diagnostics/support_commands.h"
#include "commands/diagnostics/diagnostics_log.h"

#include "diagnostics_archive/exporter.h"
#include "lib/logging.h"
#include "platform/atomic_file.h"
#include "platform/file_access.h"
#include "platform/shell_open.h"
#include "state/state_store.h"

#include <filesystem>

namespace vx::commands::diagnostics {

// Gives three independent commands that share no state: each takes the app handle, runs its steps
// in order and returns the first failure as text, so a later step relies on the earlier ones
// having succeeded. Resolving, creating and opening the log folder happen here, while the reset
// and the archive work are handed to the state and archive modules.
std::expected<void, std::string> open_logs_folder(AppHandle &app) {
    auto dir = app.app_log_dir();
    if (!dir)
        return std::unexpected("Cannot resolve log dir: " + dir.error());
    // Create the folder when its metadata cannot be read, so that the handler below has something
    // to open.
    if (!platform::file_metadata(*dir)) {
        if (auto made = platform::create_dirs(*dir); !made)
            return std::unexpected("Failed to create log dir: " + made.error());
    }
    if (auto opened = platform::open_with_default_handler(dir->string()); !opened)
        return std::unexpected("Failed to open logs folder: " + opened.error());
    return {};
}

std::expected<void, std::string> reset_launcher_state(AppHandle &app) {
    auto reset = vx::state::reset_local_state(app);
    if (!reset)
        return reset;
    logger()->info("Launcher state has been reset to defaults");
    return {};
}

std::expected<std::string, std::string> export_diagnostics(AppHandle &app,
                                                           const std::string &output_path) {
    auto bundle = vx::diagnostics_archive::collect_diagnostics(app);
    if (!bundle)
        return std::unexpected(bundle.error());
    if (auto written = vx::diagnostics_archive::write_diagnostics_zip(*bundle, output_path);
        !written)
        return std::unexpected(written.error());
    // Reached only after the archive was written; the caller gets its own path back unchanged.
    return output_path;
}

} // namespace vx::commands::diagnostics
