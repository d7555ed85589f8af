// The commands that work on the running-clients table: read it, drop clients whose process has
// gone, and end one tracked client or all of them.
#pragma once

#include "lib/dispatch/dispatcher.h"

#include <cstdint>
#include <optional>

namespace vx::commands::launch {

dispatch::CommandResult get_game_state(AppHandle &app);
dispatch::CommandResult validate_running_clients(AppHandle &app);
dispatch::CommandResult force_kill_game(AppHandle &app, std::optional<std::uint32_t> pid);

} // namespace vx::commands::launch
