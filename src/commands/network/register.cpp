// Registers the network commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::network {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::network
