// Metadata tests of listed files.
#include "commands/patch/file_presence.h"

#include "lib/safe_path.h"
#include "platform/file_access.h"
#include "platform/root_folder.h"

namespace vx::commands::patch {

OnDisk check_on_disk(const std::filesystem::path &install_dir, std::string_view relative,
                     std::uint64_t size) {
    auto generic = install_relative_path(relative);
    if (!generic)
        return OnDisk::Missing;
    auto root = platform::RootFolder::open(install_dir);
    if (!root)
        return OnDisk::Missing;
    auto meta = root->metadata(*generic);
    if (!meta)
        return OnDisk::Missing;
    return meta->size == size ? OnDisk::Present : OnDisk::WrongSize;
}

bool folder_exists(const std::filesystem::path &install_dir) {
    return platform::file_metadata(install_dir).has_value();
}

} // namespace vx::commands::patch
