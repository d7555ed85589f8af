// A channel's target fetched once for every caller that asks for it at the same time: a caller
// that finds a fetch of the same address, channel and time limit under way waits for it and takes
// its outcome rather than fetching and holding a copy of its own. Nothing is kept once the fetch
// has ended; the next caller fetches afresh.
#pragma once

#include "patcher/manifest_updater.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::patcher {

struct SharedTarget {
    UpdaterManifest manifest;       // of the further lists, only the channel's own
    std::vector<std::size_t> files; // updater_target_entries of the manifest for the channel
    std::string version;            // the target's version
};

// fetch_updater_manifest of `url` with `time_limit`, then the target of `channel`.
std::expected<std::shared_ptr<const SharedTarget>, PatchError>
fetch_shared_target(const std::string &url, std::string_view channel,
                    std::chrono::milliseconds time_limit);

} // namespace vx::patcher
