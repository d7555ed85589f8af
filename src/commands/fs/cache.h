// clear_staging and clear_all_cache: removing the launcher's cached working data (the staging
// folders and the download-session files) from the application data folder.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::fs {

// Removes staging/<channel> and session/<channel>.json.
std::expected<void, std::string> clear_staging(AppHandle &app, std::string_view channel);

// Removes the staging and session folders themselves.
std::expected<void, std::string> clear_all_cache(AppHandle &app);

} // namespace vx::commands::fs
