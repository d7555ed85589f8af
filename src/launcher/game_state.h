// The running game clients and the last exit and crash of one, guarded together.
#pragma once

#include "lib/guarded.h"
#include "lib/record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace vx::launcher {

// How a client's process ended, as its watcher's wait gave it.
struct ClientEnd {
    std::int32_t exit_code = 0;
    std::optional<std::string> wait_error; // the wait failed; such an end counts as exit code -1
    double ran_for = 0.0;                  // seconds from the start of the watch to the end
    bool operator==(const ClientEnd &) const = default;
};

struct ClientRecord {
    std::uint32_t pid = 0;
    std::string channel;
    std::string version;
    std::string launched_at; // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    // The executable it was started from, links resolved. Kept in memory only (never written to
    // the page): it tells which installation a client runs from.
    std::filesystem::path executable{};
    // Also in memory only: how the end of this client is reported, exactly once, by whichever
    // path takes its record out of the table.
    bool watched = false;             // a watcher reports its end
    std::optional<ClientEnd> ended{}; // the watcher's wait has returned
    bool closed_by_player = false;    // ended by force: its end is an exit, not a crash
    bool operator==(const ClientRecord &) const = default;
};

struct GameStateSnapshot {
    std::vector<ClientRecord> clients;
    std::optional<std::int32_t> last_exit_code;
    bool last_crashed = false;
    std::optional<std::string> last_crash_at;
    bool operator==(const GameStateSnapshot &) const = default;
};

// The monotonic clock by which a watcher measures how long its client ran.
using WatchClock = std::chrono::steady_clock::time_point (*)();

struct GameLauncherState {
    Guarded<GameStateSnapshot> snapshot;
    // How long a watcher waits between asking whether an ended client's id has left the process
    // list (tests shorten it).
    std::atomic<std::chrono::milliseconds> watch_poll_interval{std::chrono::seconds(3)};
    // The watchers' clock (tests put one of their own in its place).
    std::atomic<WatchClock> watch_clock{+[] { return std::chrono::steady_clock::now(); }};
};

// The error text of a command that found the table's lock poisoned.
inline std::string lock_poisoned_text(std::string_view error) {
    return fmt::format("Lock poisoned: {}", error);
}

} // namespace vx::launcher

template <> struct vx::record::Traits<vx::launcher::ClientRecord> {
    using T = vx::launcher::ClientRecord;
    static constexpr std::string_view name = "ClientRecord";
    static constexpr auto fields =
        std::make_tuple(field("pid", &T::pid), field("channel", &T::channel),
                        field("version", &T::version), field("launchedAt", &T::launched_at));
};

template <> struct vx::record::Traits<vx::launcher::GameStateSnapshot> {
    using T = vx::launcher::GameStateSnapshot;
    static constexpr std::string_view name = "GameStateSnapshot";
    static constexpr auto fields = std::make_tuple(
        field("clients", &T::clients), field("lastExitCode", &T::last_exit_code),
        field("lastCrashed", &T::last_crashed), field("lastCrashAt", &T::last_crash_at));
};
