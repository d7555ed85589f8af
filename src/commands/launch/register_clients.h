// Declares the game launch, client control and pre-flight commands.
#pragma once

#include "lib/dispatch/dispatcher.h"

namespace vx::commands::launch {

void register_client_commands(dispatch::CommandRegistry &registry);

} // namespace vx::commands::launch
