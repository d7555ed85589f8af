// Numeric network addresses: whether a host written as an IPv4 or IPv6 address is a loopback one.
#pragma once

#include <string_view>

namespace vx::platform {

// Whether the text is a numeric IPv4 address in 127.0.0.0/8 or the IPv6 address ::1 (without
// brackets). A name, or anything that is not an address, is not.
bool is_loopback_address(std::string_view text);

} // namespace vx::platform
