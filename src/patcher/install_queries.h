// Two small questions about an installation folder: how much space its volume has left, and
// whether a manifest file is absent from it.
#pragma once

#include "patcher/manifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vx::patcher {

// Free bytes of the volume that holds `path`; 0 when the query fails.
std::uint64_t disk_free_bytes(std::string_view path);

// Replaces the free-space query while it lives (tests of the space checks).
class ScopedDiskFreeBytes {
public:
    explicit ScopedDiskFreeBytes(std::function<std::uint64_t(std::string_view)> query);
    ~ScopedDiskFreeBytes();
    ScopedDiskFreeBytes(const ScopedDiskFreeBytes &) = delete;
    ScopedDiskFreeBytes &operator=(const ScopedDiskFreeBytes &) = delete;
};

// True when nothing can be found at the file's path in the folder (links followed). A path that
// would leave the folder is never joined and counts as missing.
bool is_file_missing(const std::filesystem::path &install_dir, const ManifestFile &file);

} // namespace vx::patcher
