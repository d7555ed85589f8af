// The watcher of one started game client: waits for its end, confirms that its id has left the
// process list, updates the running-clients table and reports game:exited or game:crashed.
#pragma once

#include "lib/app_handle.h"
#include "platform/process.h"

#include <chrono>
#include <cstdint>

namespace vx::launcher {

// Runs to the client's report on the calling thread; the launch gives it a task of its own. A
// client the table does not list (any more) is not reported.
void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid);
// The same, for a watch that began at `start` (read from the state's watch clock): the reported
// duration is the time since then.
void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid,
                        std::chrono::steady_clock::time_point start);

// Starts watch_game_process as a detached task on the watchers' own pool (it lasts as long as the
// client, and never waits behind other work).
void spawn_watcher(AppHandle &app, platform::ChildProcess child, std::uint32_t pid);

} // namespace vx::launcher
