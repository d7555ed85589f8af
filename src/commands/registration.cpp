// Collects every area's commands and events into one table.
#include "commands/registration.h"

#include "commands/visibility_event.h"

namespace vx::commands {

dispatch::CommandRegistry make_command_registry() {
    dispatch::CommandRegistry registry;
    state::register_commands(registry);
    patch::register_commands(registry);
    verify::register_commands(registry);
    launch::register_commands(registry);
    qol::register_commands(registry);
    fs::register_commands(registry);
    dxvk::register_commands(registry);
    diagnostics::register_commands(registry);
    network::register_commands(registry);
    updater::register_commands(registry);
    // The shell sends it; the page follows it on every screen.
    registry.add_event(kVisibilityEvent);
    return registry;
}

} // namespace vx::commands
