// uninstall_channel: deletes a channel's installation folder, its staging folder and download
// session, and forgets the channel's installation in the launcher state.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::fs {

// Removes the folder only when it is the channel's recorded installation folder, looks like a
// game installation, is none of the system's, the home or the launcher's own folders (nor holds
// them), and neither a client of the channel nor a patch, repair or verification runs. A folder
// that is not there only clears the state.
std::expected<void, std::string> uninstall_channel(AppHandle &app, std::string_view channel,
                                                   std::string_view install_path);

} // namespace vx::commands::fs
