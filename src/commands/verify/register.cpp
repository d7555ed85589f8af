// Registers the verify commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::verify {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::verify
