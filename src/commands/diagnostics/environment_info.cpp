// collect_environment_info.
#include "commands/diagnostics/environment_info.h"

#include "diagnostics_archive/system_values.h"
#include "state/state_store.h"

namespace vx::commands::diagnostics {

// Joins two sources into one snapshot: the values of the running system and the saved launcher
// state. A state that cannot be loaded ends the call with the loader's error, so a caller gets a
// full record or none. With no channel selected, the path, version and build stay empty.
std::expected<EnvironmentInfo, std::string> collect_environment_info(AppHandle &app) {
    auto system = vx::diagnostics_archive::system_values();
    auto state = vx::state::load_local_state(app);
    if (!state)
        return std::unexpected(state.error());

    EnvironmentInfo info;
    info.launcher_version = vx::diagnostics_archive::launcher_version(app);
    info.selected_channel = state->selected_channel;
    if (info.selected_channel) {
        // Keys are compared exactly: "live" does not find an entry stored under "LIVE".
        if (auto it = state->install_paths.find(*info.selected_channel);
            it != state->install_paths.end())
            info.install_path = it->second;
        // Looked up apart from the install path: a channel recorded in one map and not the other
        // fills only its own fields.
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
