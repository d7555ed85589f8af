// Process operations of the running-clients table: time stamps, liveness, removal, force-kill and
// the stale-client clean-up. The table's lock is never held while a process is queried or ended,
// nor while an event is sent.
#include "launcher/process.h"

#include "launcher/game_events.h"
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

// The ids of the tracked clients, in list order, copied out under the lock.
std::expected<std::vector<std::uint32_t>, std::string> tracked_pids(AppHandle &app) {
    auto pids = app.state<GameLauncherState>().snapshot.with([](GameStateSnapshot &s) {
        std::vector<std::uint32_t> out;
        for (const auto &client : s.clients)
            out.push_back(client.pid);
        return out;
    });
    if (!pids)
        return std::unexpected(lock_poisoned_text(pids.error()));
    return *pids;
}

// A client that is known to be gone without its watcher having reported it yet.
void drop_gone_client(AppHandle &app, std::uint32_t pid) {
    auto remaining = remove_client(app, pid);
    GameExitedPayload payload{pid, -1, 0.0, remaining};
    (void)app.emit(kGameExitedEvent, record::write(payload));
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

std::size_t remove_client(AppHandle &app, std::uint32_t pid) {
    auto remaining = app.state<GameLauncherState>().snapshot.with([pid](GameStateSnapshot &s) {
        std::erase_if(s.clients, [pid](const ClientRecord &c) { return c.pid == pid; });
        return s.clients.size();
    });
    return remaining.value_or(0);
}

std::expected<void, std::string> kill_process(std::uint32_t pid) {
    auto killed = platform::kill_process(pid);
    if (killed)
        return {};
    if (killed.error().not_run)
        return std::unexpected("Failed to run taskkill: " + killed.error().text);
    return std::unexpected("taskkill failed: " + killed.error().text);
}

std::expected<std::size_t, std::string> reap_stale_clients(AppHandle &app) {
    auto pids = tracked_pids(app);
    if (!pids)
        return std::unexpected(pids.error());
    std::size_t dropped = 0;
    for (auto pid : *pids) {
        if (is_process_alive(pid))
            continue;
        logger()->info("Reaping stale client PID={} (process no longer alive)", pid);
        drop_gone_client(app, pid);
        ++dropped;
    }
    if (dropped > 0)
        logger()->info("Reaped {} stale client(s)", dropped);
    return dropped;
}

std::expected<std::size_t, std::string> kill_all_clients(AppHandle &app) {
    auto pids = tracked_pids(app);
    if (!pids)
        return std::unexpected(pids.error());
    for (auto pid : *pids) {
        auto killed = kill_process(pid);
        if (killed)
            continue; // the watcher reports the end
        logger()->warn("Failed to kill PID {}: {}", pid, killed.error());
        if (is_process_alive(pid))
            continue;
        logger()->info("PID {} is already dead, removing from state", pid);
        drop_gone_client(app, pid);
    }
    return pids->size();
}

} // namespace vx::launcher
