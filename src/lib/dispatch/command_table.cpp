// The 59 commands of the page. Commands that wait on a server or a process, or last as long as
// their work, are long runs: they have a pool of their own so that short commands never queue
// behind them. Local file work, removals of a whole folder included, counts as short.
#include "lib/dispatch/command_table.h"

#include <algorithm>

namespace vx::dispatch {

namespace {

using K = ArgKind;

// The launcher state.
std::vector<CommandSpec> state_commands() {
    return {
        {"get_local_state", {}},
        {"set_channel", {{"channel", K::Text}}},
        {"set_install_path", {{"channel", K::Text}, {"path", K::Path}}},
        {"update_installed_manifest",
         {{"channel", K::Text},
          {"version", K::Text},
          {"buildId", K::Text},
          {"manifestHash", K::Text}}},
        {"save_game_settings", {{"settings", K::Record, "GameSettings"}}},
        {"save_auth_tokens",
         {{"accessToken", K::OptText}, {"refreshToken", K::OptText}, {"expiresAt", K::OptI64}}},
        {"save_session_duration_preference", {{"days", K::OptU32}}},
        {"mark_tauri_launch", {}},
        {"mark_settings_configured", {}},
        {"mark_legacy_migration_handled", {}},
        {"clear_download_session", {}},
        {"clear_local_state", {}},
    };
}

// File synchronisation: patch, repair, checks and verification.
std::vector<CommandSpec> synchronisation_commands() {
    return {
        {"start_patch", {{"channel", K::Text}, {"installPath", K::Path}}, Runs::LongRun},
        {"pause_patch", {}},
        {"resume_patch", {}},
        {"cancel_patch", {}},
        {"get_patch_session", {{"channel", K::Text}}},
        {"start_repair",
         {{"channel", K::Text}, {"installPath", K::Path}, {"report", K::Record, "VerifyReport"}},
         Runs::LongRun},
        {"check_install_valid", {{"installPath", K::Path}}},
        {"check_install_state_remote",
         {{"channel", K::Text}, {"installPath", K::Path}, {"installedVersion", K::OptText}},
         Runs::LongRun},
        {"validate_remote_files",
         {{"installPath", K::Path}, {"expectedFiles", K::Record, "Vec<ExpectedFile>"}}},
        {"start_verify", {{"channel", K::Text}, {"installPath", K::Path}}, Runs::LongRun},
        {"cancel_verify", {}},
        {"get_verify_report", {}},
    };
}

// Game launch and client configuration.
std::vector<CommandSpec> launch_commands() {
    return {
        {"launch_game",
         {{"channel", K::Text},
          {"installPath", K::Path},
          {"args", K::TextList},
          {"safeMode", K::Flag},
          {"loginHost", K::Text},
          {"loginPort", K::U16},
          {"sessionId", K::OptText},
          {"loginUsername", K::OptText},
          {"adminLevel", K::OptU32},
          {"serverEnv", K::OptText}}},
        {"force_kill_game", {{"pid", K::OptU32}}},
        {"get_game_state", {}},
        {"validate_running_clients", {}},
        {"preflight_check", {{"channel", K::Text}, {"installPath", K::Path}}},
        {"patch_dazavo_fps", {{"installPath", K::Path}, {"fps", K::F32}}},
        {"read_options_cfg", {{"installPath", K::Path}}},
        {"write_options_cfg", {{"installPath", K::Path}, {"options", K::Record, "ClientOptions"}}},
        {"options_cfg_exists", {{"installPath", K::Path}}},
        {"read_qol_ini", {{"installPath", K::Path}}},
        {"write_qol_ini",
         {{"installPath", K::Path}, {"key", K::Text}, {"value", K::Record, "QolValue"}}},
        {"seed_qol_defaults", {{"installPath", K::Path}}},
        {"get_qol_schema", {}},
    };
}

// Installation management.
std::vector<CommandSpec> installation_commands() {
    return {
        {"open_path", {{"path", K::Path}}},
        {"check_disk_space", {{"path", K::Path}, {"requiredBytes", K::U64}}},
        {"clear_staging", {{"channel", K::Text}}},
        {"clear_all_cache", {}},
        {"scan_install_extras",
         {{"installPath", K::Path}, {"channel", K::Text}, {"allowedFiles", K::OptTextList}},
         Runs::LongRun},
        {"delete_install_files", {{"installPath", K::Path}, {"files", K::TextList}}},
        {"uninstall_channel", {{"channel", K::Text}, {"installPath", K::Path}}},
        {"detect_legacy_installs", {}},
        {"inspect_legacy_appdata", {}},
        {"cleanup_legacy_appdata", {}},
        {"cleanup_legacy_files", {{"installPath", K::Path}}},
        {"install_dxvk", {{"installPath", K::Path}}, Runs::LongRun},
        {"remove_dxvk", {{"installPath", K::Path}}},
    };
}

// Diagnostics, connection test, self-update.
std::vector<CommandSpec> support_commands() {
    return {
        {"export_diagnostics", {{"outputPath", K::Path}}},
        {"get_environment_info", {}},
        {"open_logs_folder", {}},
        {"reset_launcher_state", {}},
        {"test_session_storage", {}},
        {"test_game_connection", {{"host", K::Text}, {"port", K::OptU16}}, Runs::LongRun},
        {"check_for_update", {}, Runs::LongRun},
        {"download_and_install_update", {}, Runs::LongRun},
        {"dismiss_update", {{"version", K::Text}}, Runs::AtOnce},
    };
}

const std::vector<CommandSpec> &table() {
    static const std::vector<CommandSpec> commands = [] {
        std::vector<CommandSpec> all;
        for (auto group : {state_commands(), synchronisation_commands(), launch_commands(),
                           installation_commands(), support_commands()})
            all.insert(all.end(), std::make_move_iterator(group.begin()),
                       std::make_move_iterator(group.end()));
        return all;
    }();
    return commands;
}

} // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
    const auto& commands = table();
    auto it = std::find_if(commands.begin(), commands.end(),
                           [&](const CommandSpec& spec) { return spec.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

} // namespace vx::dispatch
