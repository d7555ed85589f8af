// Registers the launch commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::launch {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::launch
