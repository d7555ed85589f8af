// The one report of a game client's end. The watcher and the stale-client check may both notice
// that a client has ended; whichever takes its record out of the table reports it, with the real
// exit status when it is known, so the page hears of every end exactly once.
#pragma once

#include "launcher/game_state.h"
#include "lib/app_handle.h"

#include <cstdint>

namespace vx::launcher {

// Keeps the end the watcher's wait gave in the client's record, for the stale-client check.
void note_client_end(AppHandle &app, std::uint32_t pid, const ClientEnd &end);

// Takes the client out of the table and reports its end: game:exited for exit code 0 and for a
// client the player closed, else game:crashed with the crash recorded first. Answers false, and
// reports nothing, when the table no longer lists the client (its end has been reported). A
// poisoned table records nothing and still reports, with no clients counted.
bool report_client_end(AppHandle &app, std::uint32_t pid, const ClientEnd &end, double duration);

// The same for a client whose process has gone without a watcher to tell how it ended:
// game:exited with exit code -1 and duration 0.
bool report_vanished_client(AppHandle &app, std::uint32_t pid);

} // namespace vx::launcher
