// cleanup_legacy_files: six files that older launchers and tools left in an installation folder
// (a recorded or detected one).
#pragma once

#include "commands/fs/cleanup_result.h"
#include "lib/app_handle.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::fs {

std::expected<CleanupResult, std::string> cleanup_legacy_files(AppHandle &app,
                                                               std::string_view install_path);

} // namespace vx::commands::fs
