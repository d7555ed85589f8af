// Registers the state commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::state {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::state
