// The named changes other parts of the launcher make to the persisted state: the window size on
// every resize, the build a finished patch run installed, and forgetting an uninstalled channel.
// Each is one update_local_state.
#pragma once

#include "lib/app_handle.h"
#include "state/entries.h"

#include <expected>
#include <string>

namespace vx::state {

// `windowSize` becomes the logical size.
std::expected<void, std::string> save_window_size(AppHandle& app, const WindowSize& size);
std::expected<void, std::string> save_window_size(AppHandle& app, double width, double height);

// The channel's entry in `installedManifests` becomes `info`, and `downloadSession` is cleared.
std::expected<void, std::string> record_patched_manifest(AppHandle& app, const std::string& channel,
                                                         const InstalledManifestInfo& info);
std::expected<void, std::string> record_patched_manifest(AppHandle& app, const std::string& channel,
                                                         const std::string& version,
                                                         const std::string& build_id,
                                                         const std::string& manifest_hash);

// Removes the channel's entries from `installPaths` and `installedManifests` (missing entries are
// no error); nothing else changes.
std::expected<void, std::string> remove_channel_from_state(AppHandle& app, const std::string& channel);

} // namespace vx::state
