// The three game events the page listens to, each declared with its payload: a client started,
// exited, crashed.
#pragma once

#include "lib/event.h"
#include "lib/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::launcher {

// Filled by start_game_client from the values it has just put in the client's record, so the page
// can match the event to the table by pid.
struct GameStartedPayload {
    std::uint32_t pid = 0;
    std::string channel;
    std::string version;
    std::string launched_at;
    // Counted after the new client was added, so the first client reports 1.
    std::uint64_t client_count = 0;
};
inline constexpr Event<GameStartedPayload> kGameStartedEvent{"game:started"};

struct GameExitedPayload {
    std::uint32_t pid = 0;
    // Also -1 for a client that vanished without a status from its watcher.
    std::int32_t exit_code = 0;
    double duration = 0.0; // seconds
    std::uint64_t client_count = 0;
};
inline constexpr Event<GameExitedPayload> kGameExitedEvent{"game:exited"};

// Not used for a client the player closed by force: that end counts as an exit, whatever its code.
struct GameCrashedPayload {
    std::uint32_t pid = 0;
    std::int32_t exit_code = 0;
    std::optional<std::string> signal;
    double duration = 0.0; // seconds
    std::uint64_t client_count = 0;
};
inline constexpr Event<GameCrashedPayload> kGameCrashedEvent{"game:crashed"};

} // namespace vx::launcher

// The strings are the names the page reads, in camelCase where the member is not: launched_at goes
// out as "launchedAt". Renaming a member is harmless, renaming a string changes what the page
// receives.
template <> struct vx::record::Traits<vx::launcher::GameStartedPayload> {
    using T = vx::launcher::GameStartedPayload;
    static constexpr std::string_view name = "GameStartedPayload";
    static constexpr auto fields = std::make_tuple(
        field("pid", &T::pid), field("channel", &T::channel), field("version", &T::version),
        field("launchedAt", &T::launched_at), field("clientCount", &T::client_count));
};

// A member added to the payload stays unknown to the page until it is listed here too.
template <> struct vx::record::Traits<vx::launcher::GameExitedPayload> {
    using T = vx::launcher::GameExitedPayload;
    static constexpr std::string_view name = "GameExitedPayload";
    static constexpr auto fields =
        std::make_tuple(field("pid", &T::pid), field("exitCode", &T::exit_code),
                        field("duration", &T::duration), field("clientCount", &T::client_count));
};

// Same keys as the exit payload plus "signal", so the page can read the shared ones alike.
template <> struct vx::record::Traits<vx::launcher::GameCrashedPayload> {
    using T = vx::launcher::GameCrashedPayload;
    static constexpr std::string_view name = "GameCrashedPayload";
    static constexpr auto fields = std::make_tuple(
        field("pid", &T::pid), field("exitCode", &T::exit_code), field("signal", &T::signal),
        field("duration", &T::duration), field("clientCount", &T::client_count));
};
