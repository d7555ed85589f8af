// get_environment_info: the launcher build, the operating system and the selected channel's
// installation as the launcher state records it.
#pragma once

#include "lib/app_handle.h"
#include "lib/record.h"

#include <expected>
#include <optional>
#include <string>

namespace vx::commands::diagnostics {

// Carries the result of collect_environment_info, and the Traits at the end pair its members with
// their outward names. The four plain strings are filled on every success; an empty optional means
// the state holds no such value.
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

// The error is the text from loading the launcher state, the one step here that can fail.
std::expected<EnvironmentInfo, std::string> collect_environment_info(AppHandle &app);

} // namespace vx::commands::diagnostics

template <> struct vx::record::Traits<vx::commands::diagnostics::EnvironmentInfo> {
    using T = vx::commands::diagnostics::EnvironmentInfo;
    static constexpr std::string_view name = "EnvironmentInfo";
    // A member added to the struct is missing from the record until it is listed here too.
    static constexpr auto fields = std::make_tuple(
        field("launcherVersion", &T::launcher_version), field("osName", &T::os_name),
        field("osVersion", &T::os_version), field("osArch", &T::os_arch),
        field("selectedChannel", &T::selected_channel), field("installPath", &T::install_path),
        field("manifestVersion", &T::manifest_version), field("buildId", &T::build_id));
};
