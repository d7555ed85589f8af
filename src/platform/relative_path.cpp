// Splitting relative paths into their components.
#include "platform/relative_path.h"

namespace vx::platform {

// Cuts the path at each slash and keeps the pieces in order: "a//./b/" gives "a" and "b". A ".."
// is kept, for the callers to judge.
std::deque<std::string> relative_components(std::string_view relative) {
    std::deque<std::string> out;
    std::size_t start = 0;
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        auto part = relative.substr(start, end - start);
        if (!part.empty() && part != ".")
            out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

} // namespace vx::platform
