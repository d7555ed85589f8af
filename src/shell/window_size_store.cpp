// Window size persistence through the launcher state.
#include "shell/window_size_store.h"

#include "state/state_changes.h"
#include "state/state_store.h"

namespace vx::shell {

std::optional<LogicalSize> load_saved_window_size(AppHandle &app) {
    auto state = state::load_local_state(app);
    if (!state || !state->window_size)
        return std::nullopt; // a failed load only means no restore
    return LogicalSize{state->window_size->width, state->window_size->height};
}

void save_window_size(AppHandle &app, double width, double height) {
    (void)state::save_window_size(app, width, height);
}

} // namespace vx::shell
