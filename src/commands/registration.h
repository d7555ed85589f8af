// Each area of commands registers its bodies (and the readers of its record arguments) here.
#pragma once

#include "lib/dispatch/dispatcher.h"
#include "lib/record.h"

#include <expected>
#include <string>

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

// The reply of a command that answers null when done, or its error.
inline dispatch::CommandResult null_or_error(const std::expected<void, std::string>& done) {
    if (!done)
        return std::unexpected(done.error());
    return Json(nullptr);
}

// The reply of a command that answers a record (or any value the record layer writes), or its
// error.
template <class T>
dispatch::CommandResult record_or_error(const std::expected<T, std::string>& result) {
    if (!result)
        return std::unexpected(result.error());
    return record::write(*result);
}

// Every area's bodies.
dispatch::CommandRegistry make_command_registry();

} // namespace vx::commands
