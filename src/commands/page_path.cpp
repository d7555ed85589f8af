// Page path rules shared by the commands that take paths from the page.
#include "commands/page_path.h"

#include "lib/text.h"

#include <algorithm>

namespace vx::commands {

// Converts text from the page into paths and answers whether a name or folder stays within its
// bounds. The checks report through their return values and change nothing on disk. `lies_within`
// compares path components only, so callers resolve links and ".." beforehand, for which
// `canonical_or_absolute` serves.
std::optional<std::filesystem::path> page_path(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return std::filesystem::path(copy);
}

bool is_single_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length of 4 keeps the NUL in the set; built from the bare literal, the view
    // would end before it.
    return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::string channel_refusal_text(std::string_view channel) {
    std::string shown;
    for (char c : text::excerpt(channel))
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return "Invalid channel name \"" + shown + "\": it must be a single folder name";
}

bool lies_within(const std::filesystem::path &inner, const std::filesystem::path &outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty())
            continue; // the empty element after a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
        ++i;
    }
    return true;
}

std::filesystem::path canonical_or_absolute(const std::filesystem::path &path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (!ec)
        return canonical;
    // Reached when canonicalising fails. If even the absolute form cannot be had, the result is
    // only tidied lexically and may stay relative.
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path.lexically_normal() : absolute.lexically_normal();
}

} // namespace vx::commands
