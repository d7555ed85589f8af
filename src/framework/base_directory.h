// The per-user folders that the page may name through "path:resolve_directory".
#pragma once

#include "platform/user_dirs.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::framework {

// "home", "appData", "appLocalData" or "appLog"; any other name, or a folder that did not
// resolve, is an error naming it.
std::expected<std::filesystem::path, std::string> base_directory(const platform::UserDirs &dirs,
                                                                 std::string_view name);

} // namespace vx::framework
