// Process operations of the running-clients table: time stamps, liveness, removal, force-kill and
// the stale-client clean-up. The table's lock is never held while a process is queried or ended,
// nor while an event is sent.
#include "launcher/process.h"

#include "launcher/client_end.h"
#include "launcher/game_state.h"
#include "lib/logging.h"
#include "platform/process.h"

#include <chrono>
#include <fmt/format.h>
#include <vector>

namespace vx::launcher {

namespace {

auto logger() {
    return log::get(kProcessLogTarget);
}

// The tracked clients, in list order, copied out under the lock.
std::expected<std::vector<ClientRecord>, std::string> tracked_clients(AppHandle &app) {
    auto clients = app.state<GameLauncherState>().snapshot.with(
        [](GameStateSnapshot &s) { return s.clients; });
    if (!clients)
        return std::unexpected(lock_poisoned_text(clients.error()));
    return *clients;
}

// A listed client whose process has gone while its watcher still waits: the watcher's wait is
// about to return, and the watcher then reports the real status.
bool left_to_watcher(const ClientRecord &client) {
    return client.watched && !client.ended;
}

// Reports a listed client whose process has gone: with the status its watcher noted, else as
// vanished.
bool report_gone_client(AppHandle &app, const ClientRecord &client) {
    return client.ended ? report_client_end(app, client.pid, *client.ended, client.ended->ran_for)
                        : report_vanished_client(app, client.pid);
}

void mark_closed(AppHandle &app, std::uint32_t pid, bool closed) {
    (void)app.state<GameLauncherState>().snapshot.with([&](GameStateSnapshot &s) {
        for (auto &client : s.clients)
            if (client.pid == pid)
                client.closed_by_player = closed;
    });
}

} // namespace

std::string format_utc_timestamp(std::int64_t seconds) {
    using namespace std::chrono;
    if (seconds < 0)
        seconds = 0;
    const sys_seconds time{std::chrono::seconds(seconds)};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::string utc_timestamp_now() {
    using namespace std::chrono;
    return format_utc_timestamp(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool is_process_alive(std::uint32_t pid) {
    return platform::is_process_alive(pid);
}

std::optional<TakenClient> take_client(AppHandle &app, std::uint32_t pid,
                                       const std::optional<CrashMark> &crash) {
    auto taken = app.state<GameLauncherState>().snapshot.with([&](GameStateSnapshot &s) {
        TakenClient out;
        std::erase_if(s.clients, [&](const ClientRecord &c) {
            if (c.pid != pid)
                return false;
            out.found = true;
            out.closed_by_player = out.closed_by_player || c.closed_by_player;
            return true;
        });
        out.remaining = s.clients.size();
        if (out.found && crash && !out.closed_by_player) {
            s.last_exit_code = crash->exit_code;
            s.last_crashed = true;
            s.last_crash_at = crash->at;
        }
        return out;
    });
    if (!taken)
        return std::nullopt;
    return *taken;
}

std::size_t remove_client(AppHandle &app, std::uint32_t pid) {
    auto taken = take_client(app, pid);
    return taken ? taken->remaining : 0;
}

std::expected<void, std::string> kill_process(std::uint32_t pid) {
    auto killed = platform::kill_process(pid);
    if (killed)
        return {};
    if (killed.error().not_run)
        return std::unexpected("Failed to run taskkill: " + killed.error().text);
    return std::unexpected("taskkill failed: " + killed.error().text);
}

std::expected<void, std::string> close_client(AppHandle &app, std::uint32_t pid) {
    // Marked before the signal, so the end it causes is never taken for a crash.
    mark_closed(app, pid, true);
    auto killed = kill_process(pid);
    if (!killed)
        mark_closed(app, pid, false);
    return killed;
}

std::expected<std::size_t, std::string> reap_stale_clients(AppHandle &app) {
    auto clients = tracked_clients(app);
    if (!clients)
        return std::unexpected(clients.error());
    std::size_t dropped = 0;
    for (const auto &client : *clients) {
        if (is_process_alive(client.pid) || left_to_watcher(client))
            continue;
        logger()->info("Reaping stale client PID={} (process no longer alive)", client.pid);
        if (report_gone_client(app, client))
            ++dropped;
    }
    if (dropped > 0)
        logger()->info("Reaped {} stale client(s)", dropped);
    return dropped;
}

std::expected<std::size_t, std::string> kill_all_clients(AppHandle &app) {
    auto clients = tracked_clients(app);
    if (!clients)
        return std::unexpected(clients.error());
    for (const auto &client : *clients) {
        auto killed = close_client(app, client.pid);
        if (killed)
            continue; // the watcher reports the end
        logger()->warn("Failed to kill PID {}: {}", client.pid, killed.error());
        if (is_process_alive(client.pid) || left_to_watcher(client))
            continue;
        logger()->info("PID {} is already dead, removing from state", client.pid);
        (void)report_gone_client(app, client);
    }
    return clients->size();
}

} // namespace vx::launcher
