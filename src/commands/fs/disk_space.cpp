// Disk space check.
#include "commands/fs/disk_space.h"

#include "commands/page_path.h"
#include "lib/text.h"
#include "platform/disk_space.h"
#include "platform/file_access.h"

namespace vx::commands::fs {

// Reports the free space for a folder that may still have to be created. It climbs from the given
// path to the first one that exists, asks the free-space query about that, and compares the answer
// with the bytes required. The query sits behind a replaceable function, so the comparison can be
// run without a real volume.
std::optional<std::filesystem::path> nearest_existing_path(const std::filesystem::path &path) {
    auto current = path;
    for (;;) {
        if (platform::file_metadata(current))
            return current;
        auto parent = current.parent_path();
        // Ends the climb: a root such as "/" is its own parent, and a relative path such as "a/b"
        // shrinks to "a" and then to an empty path.
        if (current.empty() || parent == current)
            return std::nullopt;
        current = parent;
    }
}

std::expected<std::uint64_t, std::string> free_space_available(const std::filesystem::path &path) {
    auto available = free_space_seam().get()(path);
    if (!available)
        return std::unexpected("statvfs failed for path: " + text::path_excerpt(path.string()));
    return *available;
}

platform::TestSeam<FreeSpaceQuery> &free_space_seam() {
    static platform::TestSeam<FreeSpaceQuery> seam(&platform::available_bytes);
    return seam;
}

std::expected<DiskSpaceInfo, std::string> check_disk_space(std::string_view path,
                                                           std::uint64_t required_bytes) {
    auto given = page_path(path);
    if (!given)
        return std::unexpected(std::string(kNulPathText));
    auto found = nearest_existing_path(*given);
    if (!found)
        return std::unexpected("No valid path found for: " + text::path_excerpt(path));
    auto available = free_space_available(*found);
    if (!available)
        return std::unexpected(available.error());
    // Having exactly the required bytes is sufficient: 100 free for 100 required gives true, 99
    // gives false.
    return DiskSpaceInfo{*available, *available >= required_bytes};
}

} // namespace vx::commands::fs
