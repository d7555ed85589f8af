// Relative paths as the lookups beneath a root folder read them: "/" between components, and
// empty and "." components skipped. Shared by every platform's implementation.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace vx::platform {

// The components of `relative` in order, without empty and "." ones (none for the root itself).
std::deque<std::string> relative_components(std::string_view relative);

} // namespace vx::platform
