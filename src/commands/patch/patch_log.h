// The log of the patch, repair and install-check commands.
#pragma once

#include "lib/logging.h"

namespace vx::commands::patch {

inline auto logger() {
    return log::get("vx_launcher_lib::commands::patch");
}

} // namespace vx::commands::patch
