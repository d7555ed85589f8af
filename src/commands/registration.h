// Each area of commands declares its commands here: every command once, with its typed
// arguments, where it runs, its reply and its body (`dispatch::CommandRegistry::add`); and lists
// the events its commands send (`add_event`, each event declared once beside its payload).
#pragma once

#include "lib/dispatch/dispatcher.h"

namespace vx::commands {

namespace state { void register_commands(dispatch::CommandRegistry& registry); }
namespace patch { void register_commands(dispatch::CommandRegistry& registry); }
namespace verify { void register_commands(dispatch::CommandRegistry& registry); }
namespace launch { void register_commands(dispatch::CommandRegistry& registry); }
namespace qol { void register_commands(dispatch::CommandRegistry& registry); }
namespace fs { void register_commands(dispatch::CommandRegistry& registry); }
namespace dxvk { void register_commands(dispatch::CommandRegistry& registry); }
namespace diagnostics { void register_commands(dispatch::CommandRegistry& registry); }
namespace network { void register_commands(dispatch::CommandRegistry& registry); }
namespace updater { void register_commands(dispatch::CommandRegistry& registry); }

// The table of every area's commands and events, with the window's visibility event.
dispatch::CommandRegistry make_command_registry();

} // namespace vx::commands
