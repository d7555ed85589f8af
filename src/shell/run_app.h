// The launcher's one start-up routine: facilities, shared state, handlers, the application
// context on its own thread, then the event loop.
#pragma once

namespace vx::shell {

// Returns the exit code: 0 after Quit or a hand-over to the running instance, 101 when the
// application cannot start.
int run_app();

} // namespace vx::shell
