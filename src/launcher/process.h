// The small process operations shared by the watcher, the launch and the client control
// commands: the time stamp, the liveness query, ending a client, and dropping clients from the
// running-clients table.
#pragma once

#include "lib/app_handle.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vx::launcher {

inline constexpr const char *kProcessLogTarget = "vx_launcher_lib::launcher::process";

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ" (whole seconds; a clock before 1970 reads as
// 1970).
std::string utc_timestamp_now();
// The same text for a count of seconds since 1970-01-01T00:00:00Z (negative counts as 0).
std::string format_utc_timestamp(std::int64_t seconds);

// Whether the process list shows a process with this id.
bool is_process_alive(std::uint32_t pid);

// What taking a client out of the table found.
struct TakenClient {
    bool found = false;            // a record had this id
    bool closed_by_player = false; // one of them was ended by force for the player
    std::size_t remaining = 0;     // records left
};

// A crash to record with the client's removal, unless the player closed that client.
struct CrashMark {
    std::int32_t exit_code = 0;
    std::string at; // utc_timestamp_now
};

// Removes every record of this id and, with `crash`, records the crash in the same locked step;
// none when the lock is poisoned (nothing is changed then).
std::optional<TakenClient> take_client(AppHandle &app, std::uint32_t pid,
                                       const std::optional<CrashMark> &crash = std::nullopt);

// Removes every record of this id from the table and answers how many records remain; a poisoned
// lock removes nothing and answers 0.
std::size_t remove_client(AppHandle &app, std::uint32_t pid);

// Ends one process by force: "Failed to run taskkill: {}" when nothing could be signalled,
// "taskkill failed: {}" when the system refused.
std::expected<void, std::string> kill_process(std::uint32_t pid);

// Ends a tracked client by force for the player, who closed it: its end is reported as an exit.
// The errors of kill_process.
std::expected<void, std::string> close_client(AppHandle &app, std::uint32_t pid);

// Drops the clients whose process has gone and reports each end that no watcher is about to
// report: with its real exit status when its watcher has it already, else as game:exited with
// exit code -1. Answers how many it reported.
std::expected<std::size_t, std::string> reap_stale_clients(AppHandle &app);

// Tries to close every tracked client; answers how many it tried.
std::expected<std::size_t, std::string> kill_all_clients(AppHandle &app);

} // namespace vx::launcher
