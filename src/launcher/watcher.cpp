// The process watcher. The table is always changed before the event is sent, so a page that asks
// for the game state on the event already sees the client gone and a crash recorded.
#include "launcher/watcher.h"

#include "launcher/game_events.h"
#include "launcher/game_state.h"
#include "launcher/process.h"
#include "lib/logging.h"

#include <chrono>
#include <memory>
#include <thread>

namespace vx::launcher {

namespace {

void record_crash(AppHandle &app, std::int32_t exit_code, const std::string &at) {
    // A poisoned lock skips the crash fields; the event is still sent.
    (void)app.state<GameLauncherState>().snapshot.with([&](GameStateSnapshot &s) {
        s.last_exit_code = exit_code;
        s.last_crashed = true;
        s.last_crash_at = at;
    });
}

} // namespace

void watch_game_process(AppHandle &app, platform::ChildProcess child, std::uint32_t pid) {
    auto logger = log::get(kProcessLogTarget);
    const auto start = std::chrono::steady_clock::now();
    auto status = child.wait();

    if (pid != 0) {
        const auto interval = app.state<GameLauncherState>().watch_poll_interval.load();
        do {
            std::this_thread::sleep_for(interval);
        } while (is_process_alive(pid));
    }

    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto ended_at = utc_timestamp_now();

    if (!status) {
        logger->error("Failed to wait on game process: {}", status.error().text);
        auto remaining = remove_client(app, pid);
        record_crash(app, -1, ended_at);
        GameCrashedPayload payload{pid, -1, "wait error: " + status.error().text, duration,
                                   remaining};
        (void)app.emit(kGameCrashedEvent, record::write(payload));
        return;
    }

    const std::int32_t code = status->code;
    auto remaining = remove_client(app, pid);
    if (code == 0) {
        logger->info("Game exited normally: PID={}, duration={:.1f}s, remaining_clients={}", pid,
                     duration, remaining);
        GameExitedPayload payload{pid, 0, duration, remaining};
        (void)app.emit(kGameExitedEvent, record::write(payload));
        return;
    }
    logger->warn("Game crashed: PID={}, exit_code={}, duration={:.1f}s, remaining_clients={}", pid,
                 code, duration, remaining);
    record_crash(app, code, ended_at);
    GameCrashedPayload payload{pid, code, std::nullopt, duration, remaining};
    (void)app.emit(kGameCrashedEvent, record::write(payload));
}

void spawn_watcher(AppHandle &app, platform::ChildProcess child, std::uint32_t pid) {
    // Tasks are copyable functions; the handle is not, so it travels behind a shared pointer.
    auto owned = std::make_shared<platform::ChildProcess>(std::move(child));
    app.spawn_long([&app, owned, pid] { watch_game_process(app, std::move(*owned), pid); });
}

} // namespace vx::launcher
