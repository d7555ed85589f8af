// The watcher of one started game client: waits for its end, confirms that its id has left the
// process list, updates the running-clients table and reports game:exited or game:crashed.
#pragma once

#include "lib/app_handle.h"
#include "platform/process.h"

#include <cstdint>

namespace vx::launcher {

// Runs to the client's report on the calling thread; the launch gives it a task of its own. A
// client the table does not list (any more) is not reported.
void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid);

// Starts watch_game_process as a detached long run (it lasts as long as the client).
void spawn_watcher(AppHandle &app, platform::ChildProcess child, std::uint32_t pid);

} // namespace vx::launcher
