// POSIX descriptions of failed system calls.
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace vx::platform {

std::string os_error_text(int error_number) {
    char buf[256];
    // GNU strerror_r answers a pointer that may or may not be `buf`.
    const char* text = ::strerror_r(error_number, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::error_code last_os_error() { return {errno, std::system_category()}; }

} // namespace vx::platform
