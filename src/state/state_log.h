// The log of the state store and its stable copy.
#pragma once

#include "lib/logging.h"

namespace vx::state {

inline auto logger() {
    return log::get("vx_launcher_lib::state");
}

} // namespace vx::state
