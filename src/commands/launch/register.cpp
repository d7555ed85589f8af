// Registers the launch commands' bodies with the dispatcher.
#include "commands/launch/register_clients.h"
#include "commands/registration.h"

namespace vx::commands::launch {

void register_commands(dispatch::CommandRegistry& registry) {
    register_client_commands(registry);
}

} // namespace vx::commands::launch
