// `dismiss_update`: remembers the update version the player dismissed.
#pragma once

#include "commands/updater/updater_state.h"

#include <expected>
#include <string>

namespace vx::commands::updater {

std::expected<void, std::string> dismiss_update(UpdaterState& state, const std::string& version);

} // namespace vx::commands::updater
