// The log of the download loop and its attempts.
#pragma once

#include "lib/logging.h"

namespace vx::patcher {

inline auto logger() {
    return log::get("vx_launcher_lib::patcher::downloader");
}

} // namespace vx::patcher
