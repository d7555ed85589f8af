// The part of the launcher's log that goes into the diagnostics archive: which file it is and its
// last lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::diagnostics_archive {

// "<log folder>/<identifier>.log" when it exists, else the first entry of the folder's listing
// whose extension is exactly "log"; none when neither is found.
std::optional<std::filesystem::path> resolve_log_file(const std::filesystem::path &log_dir,
                                                      std::string_view identifier);

// The last `max_lines` lines of the file, oldest first (LF or CR LF line ends); the single
// placeholder line "(failed to read log: {})" when it cannot be read as UTF-8 text.
std::vector<std::string> read_recent_log_lines(const std::filesystem::path &file,
                                               std::size_t max_lines);

} // namespace vx::diagnostics_archive
