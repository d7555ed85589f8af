// The shell-open rule.
#include "framework/shell_open_rule.h"

#include <regex>
#include <string>

namespace vx::framework {

bool shell_open_allowed(std::string_view target) {
    static const std::regex kRule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(std::string(target), kRule);
}

bool is_external_link(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://") ||
           address.starts_with("mailto:") || address.starts_with("tel:");
}

} // namespace vx::framework
