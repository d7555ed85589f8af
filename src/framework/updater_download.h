// Downloading an update package into a file: never more than the size the feed gives, progress
// for every piece, and an end to a download that has all but stopped, measured on a clock tests
// can replace.
#pragma once

#include "lib/updater.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::framework::updater {

using SteadyClock = std::chrono::steady_clock;

// A download that receives less than `bytes_per_second` on average over a whole `window` ends.
struct StallLimit {
    std::uint64_t bytes_per_second = 1024;
    std::chrono::seconds window{60};
};

struct PackageDownload {
    std::string url;
    std::filesystem::path file; // created or truncated
    std::uint64_t size = 0;     // the package has exactly this many bytes
    bool allow_loopback_http = false;
    StallLimit stall = {};
    std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); };
};

// Fetches the package into the file. A server that announces or sends more than `size` bytes, or
// ends before it, fails the download; so does a failed write.
std::expected<void, std::string> download_package(const PackageDownload &request,
                                                  const vx::updater::ChunkFn &on_chunk);

} // namespace vx::framework::updater
