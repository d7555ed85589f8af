// Reporting a client's end once: the table is changed (and a crash recorded) in one locked step
// before the event is sent, so a page that reads the game state on the event sees both.
#include "launcher/client_end.h"

#include "launcher/game_events.h"
#include "launcher/process.h"
#include "lib/logging.h"

namespace vx::launcher {

namespace {

// Turns the end of a client process into a single event for the page, treating a failed wait or a
// nonzero exit code as a crash. Both report functions first call take_client, which acts as the
// gate: when it answers that the pid was not found, they stop without sending anything. What it
// returns also supplies the closed-by-player mark and the remaining count used in the log and
// payload.
bool is_crash(const ClientEnd &end) {
    return end.wait_error || end.exit_code != 0;
}

void log_end(std::uint32_t pid, const ClientEnd &end, bool closed, double duration,
             std::size_t remaining) {
    auto logger = log::get(kProcessLogTarget);
    // Tested first, so a failed wait is logged as an error even if the player closed the client.
    if (end.wait_error)
        logger->error("Failed to wait on game process: {}", *end.wait_error);
    else if (closed)
        logger->info("Game closed by the player: PID={}, exit_code={}, duration={:.1f}s, "
                     "remaining_clients={}",
                     pid, end.exit_code, duration, remaining);
    else if (end.exit_code == 0)
        logger->info("Game exited normally: PID={}, duration={:.1f}s, remaining_clients={}", pid,
                     duration, remaining);
    else
        logger->warn("Game crashed: PID={}, exit_code={}, duration={:.1f}s, remaining_clients={}",
                     pid, end.exit_code, duration, remaining);
}

} // namespace

void note_client_end(AppHandle &app, std::uint32_t pid, const ClientEnd &end) {
    (void)app.state<GameLauncherState>().snapshot.with([&](GameStateSnapshot &s) {
        // A pid that is not in the table changes nothing.
        for (auto &client : s.clients)
            if (client.pid == pid)
                client.ended = end;
    });
}

bool report_client_end(AppHandle &app, std::uint32_t pid, const ClientEnd &end, double duration) {
    std::optional<CrashMark> crash;
    if (is_crash(end))
        crash = CrashMark{end.exit_code, utc_timestamp_now()};
    // An empty result is not the same as found being false: the report then goes on, with closed
    // false and remaining 0.
    auto taken = take_client(app, pid, crash);
    if (taken && !taken->found)
        return false;
    const bool closed = taken && taken->closed_by_player;
    const std::size_t remaining = taken ? taken->remaining : 0;
    log_end(pid, end, closed, duration, remaining);

    // Exit code 5 after the player closed the client is sent as an exit, still carrying 5; without
    // that mark it goes on to the crash event.
    if (!is_crash(end) || closed) {
        GameExitedPayload payload{pid, end.exit_code, duration, remaining};
        (void)app.emit(kGameExitedEvent, payload);
        return true;
    }
    // Stays empty for a plain nonzero exit code; only a failed wait fills it.
    std::optional<std::string> signal;
    if (end.wait_error)
        signal = "wait error: " + *end.wait_error;
    GameCrashedPayload payload{pid, end.exit_code, signal, duration, remaining};
    (void)app.emit(kGameCrashedEvent, payload);
    return true;
}

bool report_vanished_client(AppHandle &app, std::uint32_t pid) {
    auto taken = take_client(app, pid);
    if (taken && !taken->found)
        return false;
    GameExitedPayload payload{pid, -1, 0.0, taken ? taken->remaining : 0};
    (void)app.emit(kGameExitedEvent, payload);
    return true;
}

} // namespace vx::launcher
