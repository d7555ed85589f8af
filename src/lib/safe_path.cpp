// Relative-path check and join for installation folders.
#include "lib/safe_path.h"

#include <string>

namespace vx {

namespace {

// Turns a relative path into a form that can be joined to a folder, or refuses it.
// join_install_path goes through install_relative_path, which runs is_safe_relative_path before it
// converts anything, so a refusal travels up as an empty optional. The check looks at the text
// alone and resolves no links.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool is_safe_relative_path(std::string_view relative) {
    if (relative.empty())
        return false;
    if (relative.find('\0') != std::string_view::npos)
        return false;
    if (is_separator(relative.front()))
        return false;
    if (relative.size() >= 2 && is_ascii_letter(relative[0]) && relative[1] == ':')
        return false;
    std::size_t start = 0;
    // The bound includes size() itself, so the empty component after a trailing separator is
    // visited too, and substr accepts that start. For "a/.." the components are "a" at 0 and ".."
    // at 2, which refuses the path; "a..b" passes.
    while (start <= relative.size()) {
        std::size_t end = start;
        while (end < relative.size() && !is_separator(relative[end]))
            ++end;
        if (relative.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> install_relative_path(std::string_view relative) {
    if (!is_safe_relative_path(relative))
        return std::nullopt;
    // A backslash separates folders on Windows; give it the same meaning here.
    std::string generic(relative);
    for (char &c : generic)
        if (c == '\\')
            c = '/';
    return generic;
}

std::optional<std::filesystem::path> join_install_path(const std::filesystem::path &base,
                                                       std::string_view relative) {
    auto generic = install_relative_path(relative);
    if (!generic)
        return std::nullopt;
    return base / std::filesystem::path(*generic);
}

} // namespace vx
