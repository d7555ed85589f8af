// The update version the player dismissed; nothing reads it back.
#pragma once

#include "lib/guarded.h"

#include <optional>
#include <string>

namespace vx::commands::updater {

struct UpdaterState {
    Guarded<std::optional<std::string>> dismissed_version;
};

} // namespace vx::commands::updater
