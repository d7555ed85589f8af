// Two small questions about an installation folder: how much space its volume has left, and
// whether a manifest file is absent from it.
#pragma once

#include "patcher/manifest.h"
#include "platform/file_access.h"
#include "platform/test_seam.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vx::patcher {

// Free bytes of the volume that holds `path`; 0 when the query fails.
std::uint64_t disk_free_bytes(std::string_view path);

// The query behind disk_free_bytes.
using DiskFreeQuery = std::function<std::uint64_t(std::string_view path)>;
platform::TestSeam<DiskFreeQuery> &disk_free_seam();

// Replaces the free-space query while it lives (tests of the space checks).
using ScopedDiskFreeBytes = platform::ScopedOverride<DiskFreeQuery, &disk_free_seam>;

// The metadata of what stands at a listed path in the folder (links followed); none when nothing
// can be found there. A path that would leave the folder is never joined and counts as nothing.
std::optional<platform::FileMetadata> listed_file_metadata(const std::filesystem::path &install_dir,
                                                           std::string_view relative);

// True when nothing can be found at the file's path in the folder.
bool is_file_missing(const std::filesystem::path &install_dir, const ManifestFile &file);

} // namespace vx::patcher
