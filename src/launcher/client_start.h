// Starting one game client once the launch has gathered its values: the cap of three clients, the
// executable, the command line and environment, the record, game:started and the watcher.
#pragma once

#include "lib/app_handle.h"
#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::launcher {

inline constexpr std::size_t kMaxClients = 3;
inline constexpr const char *kGameExecutable = "DAZAvo.exe";
inline constexpr const char *kMemoryVariable = "ZEZOVORAR_MEMORY_SIZE_MB";

struct ClientLaunch {
    std::string channel;
    std::string install_path; // used as received: the working folder and the executable's folder
    std::vector<std::string> args;
    bool safe_mode = false;
    std::string login_host;
    std::uint16_t login_port = 0;
    // Goes on the client's command line and nowhere else: never into a log line, error or event.
    std::optional<std::string> session_id;
    std::optional<std::string> login_username;
    std::optional<std::string> server_env; // only shown in the log line
    std::string version;
    std::uint32_t ram_mb = 2048;
    std::uint32_t zoom = 10;
    bool allow_multi_instance = true;
};

// The client's arguments, in order, each one argument.
std::vector<std::string> build_client_args(const ClientLaunch &launch);

// The command's error text for a process that could not be started.
std::string launch_failure_message(const platform::OsError &error);

// Starts the client, records it, tells the page and leaves it to a watcher; answers its process id.
std::expected<std::uint32_t, std::string> start_game_client(AppHandle &app,
                                                            const ClientLaunch &launch);

} // namespace vx::launcher
