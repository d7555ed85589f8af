// Opening a path or an address with the system's default handler (no shell involved).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vx::platform {

// A target with a scheme ("https://...", "mailto:...") is opened as an address, anything else as
// a local path.
std::expected<void, std::string> open_with_default_handler(std::string_view target);

} // namespace vx::platform
