// Free space of the volume that holds a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vx::platform {

// Bytes the current user may still write on the volume holding `path`; none when the query fails
// (for instance because the path does not exist).
std::optional<std::uint64_t> available_bytes(const std::filesystem::path &path);

} // namespace vx::platform
