// The launch_game command: write the client's configuration files, apply the frame-rate cap of
// the quality-of-life INI, then start the client with the values gathered from the launcher state.
#pragma once

#include "lib/dispatch/dispatcher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::commands::launch {

struct LaunchGameArgs {
    std::string channel;
    std::string install_path;
    std::vector<std::string> args;
    bool safe_mode = false;
    std::string login_host;
    std::uint16_t login_port = 0;
    std::optional<std::string> session_id; // the client's command line only
    std::optional<std::string> login_username;
    std::optional<std::uint32_t> admin_level;
    std::optional<std::string> server_env;
};

// Answers the new client's process id.
dispatch::CommandResult launch_game(AppHandle &app, const LaunchGameArgs &request);

} // namespace vx::commands::launch
