// Free space through statvfs: the blocks available to unprivileged users.
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace vx::platform {

std::optional<std::uint64_t> available_bytes(const std::filesystem::path &path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

} // namespace vx::platform
