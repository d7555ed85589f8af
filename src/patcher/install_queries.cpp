// Free space and presence checks.
#include "patcher/install_queries.h"

#include "lib/safe_path.h"
#include "platform/disk_space.h"
#include "platform/root_folder.h"

namespace vx::patcher {

// Asks whichever query the seam holds at the moment of the call, so a living ScopedDiskFreeBytes
// changes the answer for callers that know nothing of it.
std::uint64_t disk_free_bytes(std::string_view path) {
    return disk_free_seam().get()(path);
}

platform::TestSeam<DiskFreeQuery> &disk_free_seam() {
    static platform::TestSeam<DiskFreeQuery> seam([](std::string_view path) {
        // A failed query gives the same 0 as a full volume, so callers cannot tell the two apart.
        return platform::available_bytes(std::filesystem::path(std::string(path))).value_or(0);
    });
    return seam;
}

std::optional<platform::FileMetadata> listed_file_metadata(const std::filesystem::path &install_dir,
                                                           std::string_view relative) {
    auto generic = install_relative_path(relative);
    if (!generic)
        return std::nullopt;
    auto root = platform::RootFolder::open(install_dir);
    if (!root)
        return std::nullopt;
    auto meta = root->metadata(*generic);
    // Every error ends as none, not just absence, so is_file_missing also answers true for a file
    // whose metadata cannot be read.
    if (!meta)
        return std::nullopt;
    return *meta;
}

bool is_file_missing(const std::filesystem::path &install_dir, const ManifestFile &file) {
    return !listed_file_metadata(install_dir, file.path);
}

} // namespace vx::patcher
