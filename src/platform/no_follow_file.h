// Whole-file reads and writes that never follow a link in the last part of the path: used where
// a path was checked with its links resolved, so that a link put there afterwards cannot lead the
// read or write somewhere else. A path holding a NUL character is refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::platform {

// The file's bytes; a link is refused ("Too many levels of symbolic links (os error 40)").
std::expected<std::string, std::string> read_file_no_follow(const std::filesystem::path &file);

// Creates the file (mode 0600) or truncates it and writes `bytes` whole; a link is refused.
std::expected<void, std::string> write_file_no_follow(const std::filesystem::path &file,
                                                      std::string_view bytes);

} // namespace vx::platform
