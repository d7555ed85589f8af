// Opening a folder through the platform's shell open.
#include "commands/fs/open_path.h"

#include "commands/page_path.h"
#include "lib/text.h"
#include "platform/file_access.h"
#include "platform/shell_open.h"

namespace vx::commands::fs {

std::expected<void, std::string> open_path(std::string_view path) {
    auto target = page_path(path);
    if (!target)
        return std::unexpected(std::string(kNulPathText));
    auto metadata = platform::file_metadata(*target);
    if (!metadata)
        return std::unexpected("Path does not exist: " + text::path_excerpt(path));
    if (!metadata->is_directory)
        return std::unexpected("Only folders can be opened: " + text::path_excerpt(path));
    // An absolute path, so that a folder whose name looks like "name:rest" is never taken for an
    // address.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*target, ec);
    if (auto opened = platform::open_with_default_handler((ec ? *target : absolute).string());
        !opened)
        return std::unexpected("Failed to open path: " + opened.error());
    return {};
}

} // namespace vx::commands::fs
