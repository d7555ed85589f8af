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
    const auto clock = app.state<GameLauncherState>().watch_clock.load();
    watch_game_process(app, std::move(child), pid, clock());
}

void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid,
                        std::chrono::steady_clock::time_point start) {
    const auto clock = app.state<GameLauncherState>().watch_clock.load();
    const auto seconds_since_start = [&] {
        return std::chrono::duration<double>(clock() - start).count();
    };
    // The time is read once the wait has returned: in one call with the wait, the order in which
    // the two arguments are evaluated is unspecified (GCC read the clock first, so a client
    // reported by the stale-client check had run for 0 seconds).
    auto status = child.wait();
    const auto end = end_of(status, seconds_since_start());
    // From here on the stale-client check can report the end with its real status.
    note_client_end(app, pid, end);

    if (pid != 0) {
        const auto interval = app.state<GameLauncherState>().watch_poll_interval.load();
        do {
            if (!wait_while_listed(app, pid, interval))
                return;
        } while (is_process_alive(pid));
    }
    (void)report_client_end(app, pid, end, seconds_since_start());
}

void spawn_watcher(AppHandle &app, platform::ChildProcess child, std::uint32_t pid) {
    // The watch starts when the launch hands the client over, not when a thread takes it up.
    const auto start = app.state<GameLauncherState>().watch_clock.load()();
    // Tasks are copyable functions; the handle is not, so it travels behind a shared pointer.
    auto owned = std::make_shared<platform::ChildProcess>(std::move(child));
    app.spawn_watcher(
        [&app, owned, pid, start] { watch_game_process(app, std::move(*owned), pid, start); });
}

} // namespace vx::launcher
