// Writers of dazavo.cfg, dazavo_login.cfg and user.cfg.
#include "launcher/client_config.h"

#include "platform/atomic_file.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/file_io.h"

#include <filesystem>
#include <fmt/format.h>
#include <vector>

namespace vx::launcher {

namespace {

// Produces the text of three configuration files in the installation folder. Each writer builds
// the whole content in memory, passes it to platform::replace_file_contents and turns a failed
// write into an error text naming the file. Only user.cfg depends on its earlier content: it is
// read, filtered by user_cfg_text and written back. The writers share no state, and none needs
// another to have run first.
constexpr std::string_view kLogTarget = "vx_launcher_lib::launcher::process";
// Must stay the same as the key in kGodModeFlagLine. If they differed, the flag line written last
// time would not be recognised and could not be cleared.
constexpr std::string_view kFlagKey = "0fd345d9";

std::filesystem::path in_folder(std::string_view install_dir, std::string_view name) {
    return std::filesystem::path(install_dir) / name;
}

bool has_line_break_or_nul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// "0fd345d9" in any case after leading white space, then optional white space and "=".
bool is_flag_line(std::string_view line) {
    auto rest = text::trim_start(line);
    if (!text::istarts_with_ascii(rest, kFlagKey)) return false;
    // "  0FD345D9 = false" leaves "= false" here and matches, while "0fd345d9x = 1" leaves "x = 1"
    // and does not.
    rest = text::trim_start(rest.substr(kFlagKey.size()));
    return rest.starts_with('=');
}

} // namespace

std::expected<void, std::string> ensure_dazavo_cfg(std::string_view install_dir) {
    auto file = in_folder(install_dir, "dazavo.cfg");
    std::error_code ec;
    // With an error code, a failed status query does not throw. A status of file_type::none counts
    // as absent, so the write is then tried.
    if (std::filesystem::exists(std::filesystem::status(file, ec))) return {};
    if (auto written = platform::replace_file_contents(file, kDazavoCfgText); !written)
        return std::unexpected(fmt::format("Failed to write dazavo.cfg: {}", written.error()));
    log::get(kLogTarget)->info("Created missing dazavo.cfg in {}", install_dir);
    return {};
}

std::expected<void, std::string> write_login_cfg(std::string_view install_dir,
                                                 std::string_view host, std::uint16_t port,
                                                 std::uint32_t zoom) {
    // Checked before anything is written, so a refused host leaves the old file as it was. Port
    // and zoom are integers and format as digits, so they need no such check.
    if (has_line_break_or_nul(host))
        return std::unexpected(std::string("Failed to write dazavo_login.cfg: the login host must "
                                           "not contain line breaks or NUL"));
    auto content = fmt::format("[ClientGame]\r\n"
                               "loginServerAddress0={}\r\n"
                               "loginServerPort0={}\r\n"
                               "freeChaseCameraMaximumZoom={}\r\n",
                               host, port, zoom);
    if (auto written = platform::replace_file_contents(in_folder(install_dir, "dazavo_login.cfg"), content);
        !written)
        return std::unexpected(
            fmt::format("Failed to write dazavo_login.cfg: {}", written.error()));
    log::get(kLogTarget)
        ->info("Wrote dazavo_login.cfg: host={}, port={}, zoom={}", host, port, zoom);
    return {};
}

std::string user_cfg_text(std::string_view old_text, std::uint32_t admin_level) {
    // These views point into old_text, which must stay alive until the lines are joined below.
    std::vector<std::string_view> lines;
    for (auto line : text::split_lines(old_text))
        if (!is_flag_line(line)) lines.push_back(line);
    // Old flag lines are already gone, so below level 15 the flag simply stays out. At 15, the
    // lines "a=1" and "0fd345d9 = true" become "a=1", "[ClientGame]" and the new flag line.
    if (admin_level >= kGodModeMinAdminLevel) {
        lines.push_back("[ClientGame]");
        lines.push_back(kGodModeFlagLine);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    // Reached with no lines left or a single blank one, and only when the flag was not added.
    if (out.empty()) out = kUserCfgHeader;
    out += "\r\n";
    return out;
}

std::expected<void, std::string> update_user_cfg(std::string_view install_dir,
                                                 std::uint32_t admin_level) {
    auto file = in_folder(install_dir, "user.cfg");
    std::string old_text;
    // A missing file falls through with old_text empty, so the write below creates it.
    if (auto read = platform::read_whole_file(file)) {
        // Lines are handled as bytes, so a file that is not valid UTF-8 keeps every line as well.
        old_text = std::move(*read);
    } else if (read.error().kind != platform::FileErrorKind::NotFound) {
        // Rewriting a file that could not be read would lose the player's lines.
        log::get(kLogTarget)
            ->warn("user.cfg could not be read ({}); left unchanged", read.error().message);
        // Counts as success for the caller; only the warning tells that the flag was not updated.
        return {};
    }
    if (auto written = platform::replace_file_contents(file, user_cfg_text(old_text, admin_level)); !written)
        return std::unexpected(fmt::format("Failed to write user.cfg: {}", written.error()));
    // Same test as in user_cfg_text, so the log agrees with what was written.
    if (admin_level >= kGodModeMinAdminLevel)
        log::get(kLogTarget)
            ->info("user.cfg: god-mode flag set (admin_level={}); player settings preserved",
                   admin_level);
    else
        log::get(kLogTarget)
            ->debug("user.cfg: god-mode flag cleared (admin_level={}); player settings preserved",
                    admin_level);
    return {};
}

} // namespace vx::launcher
