// Environment look-ups on POSIX.
#include "platform/environment.h"

#include <cstdlib>

namespace vx::platform {

std::optional<std::string> env_value(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace vx::platform
