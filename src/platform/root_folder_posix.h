// Inside the POSIX platform layer only: a descriptor opened beneath a root folder, for operations
// of other platform modules (the zone mark) that need one.
#pragma once

#include "platform/root_folder.h"

#include <expected>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace vx::platform {

struct RootFolderAccess {
    // Opens `relative` beneath `root` with `flags` (links inside followed); the caller closes the
    // descriptor.
    static std::expected<int, std::error_code>
    open(const RootFolder &root, std::string_view relative, int flags, mode_t mode = 0);
};

} // namespace vx::platform
