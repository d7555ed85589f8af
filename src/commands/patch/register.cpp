// Registers the patch commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::patch {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::patch
