// get_environment_info: the launcher build, the operating system and the selected channel's
// installation as the launcher state records it.
#pragma once

#include "lib/app_handle.h"
#include "lib/json.h"

#include <expected>
#include <optional>
#include <string>

namespace vx::commands::diagnostics {

struct EnvironmentInfo {
    std::string launcher_version;
    std::string os_name;
    std::string os_version;
    std::string os_arch;
    std::optional<std::string> selected_channel;
    std::optional<std::string> install_path;
    std::optional<std::string> manifest_version;
    std::optional<std::string> build_id;
};

Json to_json(const EnvironmentInfo &info);

std::expected<EnvironmentInfo, std::string> collect_environment_info(AppHandle &app);

} // namespace vx::commands::diagnostics
