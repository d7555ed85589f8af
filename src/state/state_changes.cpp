// State changes made by the window, the patch run and the channel uninstall.
#include "state/state_changes.h"

#include "state/state_store.h"

namespace vx::state {

// Turns each named change into a small lambda for update_local_state, which loads the state under
// StateLock, runs the lambda on it and saves the result. The lambdas may capture the arguments by
// reference because the update has finished when the call returns. The overloads with loose values
// build the record and forward it.
std::expected<void, std::string> save_window_size(AppHandle& app, const WindowSize& size) {
    return update_local_state(app, [&](LocalState& state) { state.window_size = size; });
}

std::expected<void, std::string> save_window_size(AppHandle& app, double width, double height) {
    return save_window_size(app, WindowSize{width, height});
}

std::expected<void, std::string> record_patched_manifest(AppHandle& app, const std::string& channel,
                                                         const InstalledManifestInfo& info) {
    return update_local_state(app, [&](LocalState& state) {
        // Replaces an entry the channel already has; a plain insert would keep the old build.
        state.installed_manifests.insert_or_assign(channel, info);
        state.download_session.reset();
    });
}

std::expected<void, std::string> record_patched_manifest(AppHandle& app, const std::string& channel,
                                                         const std::string& version,
                                                         const std::string& build_id,
                                                         const std::string& manifest_hash) {
    // The order must match the members of InstalledManifestInfo; all three are strings, so a
    // swapped pair can go unnoticed.
    return record_patched_manifest(app, channel, InstalledManifestInfo{version, build_id, manifest_hash});
}

std::expected<void, std::string> remove_channel_from_state(AppHandle& app, const std::string& channel) {
    return update_local_state(app, [&](LocalState& state) {
        // Both maps are cleared in one update, since an entry left in either still counts as an
        // installation when the state is loaded.
        state.install_paths.erase(channel);
        state.installed_manifests.erase(channel);
    });
}

} // namespace vx::state
