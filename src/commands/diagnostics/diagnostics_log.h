// The log of the diagnostics commands.
#pragma once

#include "lib/logging.h"

namespace vx::commands::diagnostics {

inline auto logger() {
    return log::get("vx_launcher_lib::commands::diagnostics");
}

} // namespace vx::commands::diagnostics
