// The log of the game-client commands.
#pragma once

#include "lib/logging.h"

namespace vx::commands::launch {

inline auto logger() {
    return log::get("vx_launcher_lib::commands::launch");
}

} // namespace vx::commands::launch
