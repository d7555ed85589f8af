// Environment variables as they are set, an empty value included.
#pragma once

#include <optional>
#include <string>

namespace vx::platform {

// The variable's bytes when it is set (possibly empty); none when it is not set.
std::optional<std::string> env_value(const char *name);

} // namespace vx::platform
