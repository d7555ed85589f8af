// Metadata tests of listed files.
#include "commands/patch/file_presence.h"

#include "patcher/install_queries.h"
#include "platform/file_access.h"

namespace vx::commands::patch {

// Compares a listed file's size from its metadata with the expected size, so changed content of
// the same length still counts as present.
OnDisk check_on_disk(const std::filesystem::path &install_dir, std::string_view relative,
                     std::uint64_t size) {
    auto meta = patcher::listed_file_metadata(install_dir, relative);
    if (!meta)
        return OnDisk::Missing;
    return meta->size == size ? OnDisk::Present : OnDisk::WrongSize;
}

bool folder_exists(const std::filesystem::path &install_dir) {
    return platform::file_metadata(install_dir).has_value();
}

} // namespace vx::commands::patch
