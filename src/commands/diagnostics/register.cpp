// Registers the diagnostics commands' bodies with the dispatcher.
#include "commands/registration.h"

namespace vx::commands::diagnostics {

void register_commands(dispatch::CommandRegistry& /*registry*/) {}

} // namespace vx::commands::diagnostics
