// The game client's configuration files that the launcher writes before each start:
// `dazavo.cfg` (created when missing), `dazavo_login.cfg` (rewritten every time) and `user.cfg`
// (the player's lines kept, the staff god-mode flag set or cleared).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vx::launcher {

// The admin level from which the god-mode flag is set.
inline constexpr std::uint32_t kGodModeMinAdminLevel = 15;

inline constexpr std::string_view kDazavoCfgText = ".include \"dazavo_login.cfg\"\r\n"
                                                   ".include \"dazavo_live.cfg\"\r\n"
                                                   ".include \"dazavo_preload.cfg\"\r\n"
                                                   ".include \"options.cfg\"\r\n"
                                                   ".include \"user.cfg\"\r\n";

inline constexpr std::string_view kUserCfgHeader =
    "# user.cfg - your RUD client settings. Safe to edit.";
inline constexpr std::string_view kGodModeFlagLine = "\t0fd345d9 = true";

// Writes `dazavo.cfg` into the folder unless something already exists at that path.
std::expected<void, std::string> ensure_dazavo_cfg(std::string_view install_dir);

// Rewrites `dazavo_login.cfg`. A host holding CR, LF or NUL is refused: it would add settings.
std::expected<void, std::string> write_login_cfg(std::string_view install_dir,
                                                 std::string_view host, std::uint16_t port,
                                                 std::uint32_t zoom);

// Rewrites `user.cfg` with the player's lines and the god-mode flag for the admin level.
std::expected<void, std::string> update_user_cfg(std::string_view install_dir,
                                                 std::uint32_t admin_level);

// The new content of `user.cfg` for its old bytes and the admin level.
std::string user_cfg_text(std::string_view old_text, std::uint32_t admin_level);

} // namespace vx::launcher
