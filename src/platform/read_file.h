// Reading a whole file into memory without exceptions (a folder, a vanished or unreadable file
// all come back as an error text).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx::platform {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

} // namespace vx::platform
