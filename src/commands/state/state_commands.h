// Bodies of the state commands: each reads or changes the persisted launcher state through the
// state store (one update per change) and answers null, or the state itself for get_local_state.
#pragma once

#include "lib/app_handle.h"
#include "lib/json.h"
#include "state/local_state.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vx::commands::state {

using vx::state::AuthState;
using vx::state::GameSettings;

// The whole state in compact form, tokens plain; read without waiting for StateLock.
std::expected<Json, std::string> get_local_state(AppHandle& app);

std::expected<void, std::string> set_channel(AppHandle& app, const std::string& channel);
std::expected<void, std::string> set_install_path(AppHandle& app, const std::string& channel,
                                                  const std::string& path);
std::expected<void, std::string> update_installed_manifest(AppHandle& app, const std::string& channel,
                                                           const std::string& version,
                                                           const std::string& build_id,
                                                           const std::string& manifest_hash);
std::expected<void, std::string> clear_download_session(AppHandle& app);
std::expected<void, std::string> save_game_settings(AppHandle& app, const GameSettings& settings);
std::expected<void, std::string> save_session_duration_preference(AppHandle& app,
                                                                  std::optional<std::uint32_t> days);
std::expected<void, std::string> mark_settings_configured(AppHandle& app);
std::expected<void, std::string> mark_legacy_migration_handled(AppHandle& app);
std::expected<void, std::string> mark_tauri_launch(AppHandle& app);
std::expected<void, std::string> clear_local_state(AppHandle& app);

// Remembers (access token present) or forgets (absent) the sign-in: the stable token file is
// written or deleted and `auth` replaced, together under StateLock.
std::expected<void, std::string> save_auth_tokens(AppHandle& app, const AuthState& auth);

} // namespace vx::commands::state
