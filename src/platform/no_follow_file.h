// Whole-file writes that never follow a link in the last part of the path: used where a path was
// checked with its links resolved, so that a link put there afterwards cannot lead the write
// somewhere else (the matching read is read_whole_file with LastLink::Refuse). A path holding a
// NUL character is refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::platform {

// Creates the file (mode 0600) or truncates it and writes `bytes` whole; a link is refused.
std::expected<void, std::string> write_file_no_follow(const std::filesystem::path &file,
                                                      std::string_view bytes);

} // namespace vx::platform
