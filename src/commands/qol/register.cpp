// Registers the qol commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::qol {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::qol
