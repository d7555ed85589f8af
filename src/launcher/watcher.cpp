// The process watcher: it waits for the client's end, notes it in the client's record, confirms
// that the id has left the process list and reports the end, unless the stale-client check has
// reported it meanwhile (the watcher then ends at once).
#include "launcher/watcher.h"

#include "launcher/client_end.h"
#include "launcher/game_state.h"
#include "launcher/process.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace vx::launcher {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ClientEnd end_of(const std::expected<platform::ExitStatus, platform::OsError> &status,
                 double ran_for) {
    if (!status)
        return ClientEnd{-1, status.error().text, ran_for};
    return ClientEnd{status->code, std::nullopt, ran_for};
}

// How often a watcher looks whether its client is still listed while it waits.
constexpr std::chrono::milliseconds kListedCheck{100};

bool is_listed(AppHandle &app, std::uint32_t pid) {
    auto listed = app.state<GameLauncherState>().snapshot.with([pid](GameStateSnapshot &s) {
        return std::ranges::any_of(s.clients,
                                   [pid](const ClientRecord &c) { return c.pid == pid; });
    });
    return listed.value_or(true); // a poisoned table: the watcher goes on and still reports
}

// Waits one poll interval; answers false as soon as the table no longer lists the client, whose
// end has then been reported by the stale-client check.
bool wait_while_listed(AppHandle &app, std::uint32_t pid, std::chrono::milliseconds interval) {
    const auto until = std::chrono::steady_clock::now() + interval;
    for (;;) {
        if (!is_listed(app, pid))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kListedCheck, until - now));
    }
}

} // namespace

void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = end_of(child.wait(), seconds_since(start));
    // From here on the stale-client check can report the end with its real status.
    note_client_end(app, pid, end);

    if (pid != 0) {
        const auto interval = app.state<GameLauncherState>().watch_poll_interval.load();
        do {
            if (!wait_while_listed(app, pid, interval))
                return;
        } while (is_process_alive(pid));
    }
    (void)report_client_end(app, pid, end, seconds_since(start));
}

void spawn_watcher(AppHandle &app, platform::ChildProcess child, std::uint32_t pid) {
    // Tasks are copyable functions; the handle is not, so it travels behind a shared pointer.
    auto owned = std::make_shared<platform::ChildProcess>(std::move(child));
    app.spawn_long([&app, owned, pid] { watch_game_process(app, std::move(*owned), pid); });
}

} // namespace vx::launcher
