// The operating system's description of a failed call, as the launcher writes it into messages:
// the system's text followed by its error number ("No such file or directory (os error 2)").
#pragma once

#include <string>
#include <system_error>

namespace vx::platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// The description of the calling thread's last failed call (errno).
std::error_code last_os_error();

} // namespace vx::platform
