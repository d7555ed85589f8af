// collect_environment_info.
#include "commands/diagnostics/environment_info.h"

#include "diagnostics/system_values.h"
#include "state/state_store.h"

namespace vx::commands::diagnostics {

namespace {

Json optional_text(const std::optional<std::string> &text) {
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

Json to_json(const EnvironmentInfo &info) {
    Json json = Json::object();
    json["launcherVersion"] = info.launcher_version;
    json["osName"] = info.os_name;
    json["osVersion"] = info.os_version;
    json["osArch"] = info.os_arch;
    json["selectedChannel"] = optional_text(info.selected_channel);
    json["installPath"] = optional_text(info.install_path);
    json["manifestVersion"] = optional_text(info.manifest_version);
    json["buildId"] = optional_text(info.build_id);
    return json;
}

std::expected<EnvironmentInfo, std::string> collect_environment_info(AppHandle &app) {
    auto system = vx::diagnostics::system_values();
    auto state = vx::state::load_local_state(app);
    if (!state)
        return std::unexpected(state.error());

    EnvironmentInfo info;
    info.launcher_version = vx::diagnostics::launcher_version(app);
    info.selected_channel = state->selected_channel;
    if (info.selected_channel) {
        // Keys are compared exactly: "live" does not find an entry stored under "LIVE".
        if (auto it = state->install_paths.find(*info.selected_channel);
            it != state->install_paths.end())
            info.install_path = it->second;
        if (auto it = state->installed_manifests.find(*info.selected_channel);
            it != state->installed_manifests.end()) {
            info.manifest_version = it->second.version;
            info.build_id = it->second.build_id;
        }
    }
    info.os_name = system.os_name;
    info.os_version = system.os_version;
    info.os_arch = system.os_arch;
    return info;
}

} // namespace vx::commands::diagnostics
