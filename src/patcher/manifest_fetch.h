// Fetching a channel manifest from the update server.
#pragma once

#include "patcher/manifest_updater.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::patcher {

// The largest channel manifest the launcher reads: some hundred bytes an entry, so room for a
// hundred thousand files and more.
inline constexpr std::uint64_t kMaxManifestBytes = 32ull << 20;

struct ManifestFetchOptions {
    std::chrono::milliseconds time_limit;
    // When set, of the further lists only this channel's own is kept (see UpdaterReadOptions).
    std::optional<std::string> channel = std::nullopt;
    // The clock the time limit runs on; the steady clock when empty (tests move it on).
    std::function<std::chrono::steady_clock::time_point()> clock = {};
};

// One GET of `url` with the launcher's user agent and `time_limit` on the whole exchange, parsed
// with parse_updater_manifest. No answer, or a status outside 200 to 299, is the
// update-server-unreachable error; so is a body announced or received beyond kMaxManifestBytes,
// with the status text "manifest larger than {} bytes", and a body whose reading is not done when
// the time limit runs out (status text "connection failed"). Blocks the calling task; never
// retries.
std::expected<UpdaterManifest, PatchError>
fetch_updater_manifest(std::string_view url, std::chrono::milliseconds time_limit);
std::expected<UpdaterManifest, PatchError>
fetch_updater_manifest(std::string_view url, const ManifestFetchOptions &options);

} // namespace vx::patcher
