// Inside the POSIX platform layer only: descriptors opened beneath a root folder, for operations
// of other platform modules (the zone mark, removals) that need one.
#pragma once

#include "platform/root_folder.h"

#include <expected>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace vx::platform {

struct RootFolderAccess {
    // Opens `relative` beneath `root` with `flags` (links inside followed); the caller closes the
    // descriptor.
    static std::expected<int, std::error_code>
    open(const RootFolder &root, std::string_view relative, int flags, mode_t mode = 0);

    // The folder that holds the last component of `relative`, resolved beneath `root` (the
    // component itself is not looked at), and that component's name; the caller closes `fd`.
    struct Parent {
        int fd;
        std::string name;
    };
    static std::expected<Parent, std::error_code> parent(const RootFolder &root,
                                                         std::string_view relative);
};

} // namespace vx::platform
