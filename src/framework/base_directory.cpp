// The per-user folders that the page may name through "path:resolve_directory".
#include "framework/base_directory.h"

#include "lib/text.h"

#include <fmt/format.h>

namespace vx::framework {

// Maps four fixed names, matched exactly and with case, to the folders in `dirs` and returns a
// copy of the path; an unknown name is shortened for the error text.
std::expected<std::filesystem::path, std::string> base_directory(const platform::UserDirs &dirs,
                                                                 std::string_view name) {
    const std::filesystem::path *path = nullptr;
    if (name == "home")
        path = &dirs.home;
    else if (name == "appData")
        path = &dirs.app_data;
    else if (name == "appLocalData")
        path = &dirs.app_local_data;
    else if (name == "appLog")
        path = &dirs.app_log;
    else
        return std::unexpected(fmt::format("unknown base directory: {}", text::excerpt(name)));
    // Handing out an empty path would make anything joined to it a relative path.
    if (path->empty())
        return std::unexpected(fmt::format("the {} folder is not known", name));
    return *path;
}

} // namespace vx::framework
