// What the shell-open facility agrees to open: mailto:, tel:, http:// and https:// targets only,
// and which clicked "_blank" links it takes over from the web view.
#pragma once

#include <string_view>

namespace vx::framework {

// Whether "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" is found in the target (ASCII word
// characters), decided without backtracking whatever its length.
bool shell_open_allowed(std::string_view target);

// A "_blank" link whose address begins with http://, https://, mailto: or tel:.
bool is_external_link(std::string_view address);

} // namespace vx::framework
