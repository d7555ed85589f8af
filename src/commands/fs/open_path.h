// open_path: shows a folder in the system's file manager.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::fs {

// Opens an existing folder with the system's default handler. Anything but a folder is refused:
// the handler of a file may run it.
std::expected<void, std::string> open_path(std::string_view path);

} // namespace vx::commands::fs
