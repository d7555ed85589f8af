// Registers the dxvk commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::dxvk {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::dxvk
