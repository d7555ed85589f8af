// The shell-open rule, read by hand: a backtracking matcher recurses once per character and
// overflows the stack on a long address; this looks at no more than the first few characters.
#include "framework/shell_open_rule.h"

#include <array>

namespace vx::framework {

namespace {

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What "." matches: any character but a line terminator.
bool is_in_line(char c) {
    return c != '\n' && c != '\r';
}

} // namespace

bool shell_open_allowed(std::string_view target) {
    // A scheme, then a word character, then one more character that is not a line terminator
    // (whatever follows that is free): the same targets as the rule's pattern.
    constexpr std::array<std::string_view, 4> kSchemes{"mailto:", "tel:", "http://", "https://"};
    for (auto scheme : kSchemes) {
        if (!target.starts_with(scheme))
            continue;
        auto rest = target.substr(scheme.size());
        if (rest.size() >= 2 && is_word(rest[0]) && is_in_line(rest[1]))
            return true;
    }
    return false;
}

bool is_external_link(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://") ||
           address.starts_with("mailto:") || address.starts_with("tel:");
}

} // namespace vx::framework
