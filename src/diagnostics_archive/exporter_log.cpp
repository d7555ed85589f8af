// Finding and reading the launcher's log for the diagnostics archive.
#include "diagnostics_archive/exporter_log.h"

#include "lib/text.h"
#include "platform/file_access.h"
#include "platform/file_io.h"

#include <system_error>

namespace vx::diagnostics_archive {

// Picks the launcher's log and cuts out its tail. The name built from the identifier is tried
// before the folder is listed. Failures come back as no path or as one placeholder line, so the
// caller has no separate error to handle.
std::optional<std::filesystem::path> resolve_log_file(const std::filesystem::path &log_dir,
                                                      std::string_view identifier) {
    auto expected = log_dir / (std::string(identifier) + ".log");
    if (platform::file_metadata(expected))
        return expected;

    std::error_code ec;
    std::filesystem::directory_iterator entries(log_dir, ec);
    if (ec)
        return std::nullopt;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const auto &path = it->path();
        // The comparison is exact: "a.log.1" has the extension ".1" and is passed over.
        if (path.extension() == ".log")
            return path;
    }
    return std::nullopt;
}

std::vector<std::string> read_recent_log_lines(const std::filesystem::path &file,
                                               std::size_t max_lines) {
    auto bytes = platform::read_whole_file(file);
    if (!bytes)
        return {"(failed to read log: " + bytes.error().message + ")"};
    // The whole file is checked, so one invalid byte replaces even a readable tail.
    if (!text::is_valid_utf8(*bytes))
        return {"(failed to read log: stream did not contain valid UTF-8)"};
    auto lines = text::split_lines(*bytes);
    // With 1200 lines and a limit of 500, first is 700. The test keeps the unsigned subtraction
    // from wrapping on shorter logs, which are returned whole.
    auto first = lines.size() > max_lines ? lines.size() - max_lines : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

} // namespace vx::diagnostics_archive
