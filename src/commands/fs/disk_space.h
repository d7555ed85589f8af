// check_disk_space: the bytes free for the user on the volume of a folder that may not exist yet,
// measured on its nearest existing ancestor.
#pragma once

#include "lib/record.h"
#include "platform/test_seam.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands::fs {

// The path itself or its nearest ancestor that exists (links followed); none when nothing does.
// A relative path is tested against the current folder, as it stands.
std::optional<std::filesystem::path> nearest_existing_path(const std::filesystem::path &path);

// Free bytes available to the calling user on the volume that holds `path`.
std::expected<std::uint64_t, std::string> free_space_available(const std::filesystem::path &path);

// The free-space query behind free_space_available (none: the query failed).
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path &)>;
platform::TestSeam<FreeSpaceQuery> &free_space_seam();

// Replaces the free-space query while it lives (tests of the boundary cases).
using ScopedFreeSpaceAvailable = platform::ScopedOverride<FreeSpaceQuery, &free_space_seam>;

struct DiskSpaceInfo {
    std::uint64_t available = 0; // bytes free for the calling user
    bool sufficient = false;
};

std::expected<DiskSpaceInfo, std::string> check_disk_space(std::string_view path,
                                                           std::uint64_t required_bytes);

} // namespace vx::commands::fs

template <> struct vx::record::Traits<vx::commands::fs::DiskSpaceInfo> {
    using T = vx::commands::fs::DiskSpaceInfo;
    static constexpr std::string_view name = "DiskSpaceInfo";
    static constexpr auto fields =
        std::make_tuple(field("available", &T::available), field("sufficient", &T::sufficient));
};
