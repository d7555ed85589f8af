// The launcher's log: one spdlog logger per module path ("vx_launcher_lib::state"), every record
// from trace up, written to standard output and to "<package>.log" in the log folder as
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" (UTC). The file never passes 40000 bytes:
// when the next line would push it past, it is deleted and begun anew; a single line is bounded
// far below that.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vx::log {

inline constexpr std::uintmax_t kMaxLogFileBytes = 40000;

// The longest line written, in bytes without its line feed. A longer message is cut at a
// character boundary and ends in "…", so even one huge value leaves the file within its limit.
inline constexpr std::size_t kMaxLogLineBytes = 8192;

// The logger of one module path; created on first use, shared afterwards.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// A logger for a target chosen from outside (the page's own locations): it writes like `get`'s
// but is not kept, so any number of distinct targets costs no memory after the line is written.
std::shared_ptr<spdlog::logger> transient(std::string_view target);

// Starts writing to `<log_dir>/<package_name>.log` besides standard output.
void init_file(const std::filesystem::path& log_dir, std::string_view package_name);

// Whether lines also go to standard output (on by default).
void set_stdout_enabled(bool enabled);

// Extra sinks (tests capture lines through these).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// One formatted line, without the line feed, at most kMaxLogLineBytes long. Control characters in
// the target and the message are escaped, so a logged value can never begin a line of its own.
std::string format_line(const spdlog::details::log_msg& msg);

// `text` with CR, LF and tab written as \r, \n, \t, other C0 controls and DEL as \xNN, and the
// C1 controls and the Unicode line and paragraph separators as \uNNNN; everything else as it is.
std::string escape_controls(std::string_view text);

// The file sink with the size rule; exposed for tests.
std::shared_ptr<spdlog::sinks::sink> make_size_limited_file_sink(const std::filesystem::path& file,
                                                                 std::uintmax_t max_bytes);

} // namespace vx::log
