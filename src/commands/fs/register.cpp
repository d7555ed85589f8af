// Registers the fs commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::fs {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::fs
