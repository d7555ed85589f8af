// delete_install_files: removes files the player picked inside an installation folder. The folder
// must be a recorded or detected installation, and every entry comes from the page and is treated
// as untrusted: nothing outside the folder and no folder is ever removed, and each entry is
// reported as removed or failed.
#pragma once

#include "commands/fs/cleanup_result.h"
#include "lib/app_handle.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vx::commands::fs {

// Whether an entry (already trimmed) is refused before it is joined to the folder: a NUL, a
// drive-letter path, "..", or a leading slash or backslash (UNC and device paths included).
bool is_unsafe_entry(std::string_view entry);

std::expected<CleanupResult, std::string>
delete_install_files(AppHandle &app, std::string_view install_path,
                     const std::vector<std::string> &files);

} // namespace vx::commands::fs
