// Registers the five shared state objects, once each, in their fixed order.
#pragma once

#include "lib/app_handle.h"

namespace vx::shell {

void manage_shared_state(AppHandle& app);

} // namespace vx::shell
