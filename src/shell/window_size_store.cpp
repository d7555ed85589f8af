// Window size persistence.
#include "shell/window_size_store.h"

namespace vx::shell {

std::optional<LogicalSize> load_saved_window_size(AppHandle&) { return std::nullopt; }

void save_window_size(AppHandle&, double, double) {}

} // namespace vx::shell
