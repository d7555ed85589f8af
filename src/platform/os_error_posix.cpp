// POSIX descriptions of failed system calls.
#include "platform/os_error.h"

#include <cerrno>

namespace vx::platform {

std::string os_error_text(const std::error_code &error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return error.message() + " (os error " + std::to_string(error.value()) + ")";
    return error.message();
}

std::error_code last_os_error() {
    return {errno, std::system_category()};
}

} // namespace vx::platform
