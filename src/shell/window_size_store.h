// Where the main window's logical size is remembered between runs (the launcher state's
// `windowSize`), kept behind two calls so the window code does not depend on the state layer.
#pragma once

#include "lib/app_handle.h"
#include "lib/window_fit.h"

#include <optional>

namespace vx::shell {

// The saved size, or none when there is none or the state cannot be loaded.
std::optional<LogicalSize> load_saved_window_size(AppHandle &app);

// Saves the size; a failure is ignored.
void save_window_size(AppHandle &app, double width, double height);

} // namespace vx::shell
