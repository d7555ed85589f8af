// The Support screen's small commands: open the log folder, reset the launcher state, export the
// diagnostics archive.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <string>

namespace vx::commands::diagnostics {

std::expected<void, std::string> open_logs_folder(AppHandle &app);

// Deletes the stable copies and saves the default state, holding StateLock throughout.
std::expected<void, std::string> reset_launcher_state(AppHandle &app);

// Writes the archive at `output_path` and answers that path.
std::expected<std::string, std::string> export_diagnostics(AppHandle &app,
                                                           const std::string &output_path);

} // namespace vx::commands::diagnostics
