// The operating system's description of an error number, as every platform failure reports it.
#pragma once

#include <string>

namespace vx::platform {

// "No such file or directory (os error 2)"
std::string os_error_text(int error_number);

} // namespace vx::platform
