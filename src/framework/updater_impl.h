// The framework's updater: asks the configured feed, downloads the offered package into the data
// folder with progress for every piece, checks its minisign signature and the version its
// trusted comment carries, and installs it beside the running launcher.
#pragma once

#include "framework/updater_download.h"
#include "lib/updater.h"
#include "platform/disk_space.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::framework::updater {

// The largest package the updater downloads, whatever the feed says.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;

struct UpdaterSettings {
    std::vector<std::string> endpoints; // exactly one; "{{current_version}}" is filled in
    std::string public_key;             // Base64 of a minisign public-key file
    std::string current_version;
    // Where packages are downloaded to, and the installed launcher's executable.
    std::expected<std::filesystem::path, std::string> download_dir;
    std::expected<std::filesystem::path, std::string> executable;
    // Test builds only: the feed and packages may come over plain http from a loopback host.
    // (Test builds also refuse every host that is not loopback: http::loopback_only_build.)
    bool allow_loopback_http = false;
    std::chrono::milliseconds feed_timeout{30000};
    std::uint64_t max_package_bytes = kMaxPackageBytes;
    StallLimit stall = {};
    std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); };
    // Bytes free for the user on the volume of a folder; none when that cannot be told.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path &)> free_space =
        platform::available_bytes;
};

// Builds an updater from the settings on every call; the updaters of one provider share the rule
// that only one download runs at a time, and that nothing is downloaded again once an update
// is installed (the launcher restarts next).
vx::updater::UpdaterProvider make_updater_provider(UpdaterSettings settings);

} // namespace vx::framework::updater
