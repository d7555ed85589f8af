// The log target of the installation-management commands.
#pragma once

#include <string_view>

namespace vx::commands::fs {

inline constexpr std::string_view kFsLogTarget = "vx_launcher_lib::commands::fs";

} // namespace vx::commands::fs
