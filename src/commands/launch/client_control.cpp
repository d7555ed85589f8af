// Client control commands. None of them waits for a process to end: the end of a killed client is
// reported by its watcher.
#include "commands/launch/client_control.h"
#include "commands/launch/launch_log.h"

#include "launcher/game_state.h"
#include "launcher/process.h"
#include "lib/logging.h"

#include <algorithm>
#include <fmt/format.h>

namespace vx::commands::launch {

// Copies the whole snapshot inside the callback and turns the copy into JSON afterwards, so the
// table is not held during the conversion.
dispatch::CommandResult get_game_state(AppHandle &app) {
    auto copy = app.state<launcher::GameLauncherState>().snapshot.with(
        [](launcher::GameStateSnapshot &s) { return s; });
    if (!copy)
        return std::unexpected(launcher::lock_poisoned_text(copy.error()));
    return record::write(*copy);
}

dispatch::CommandResult validate_running_clients(AppHandle &app) {
    auto dropped = launcher::reap_stale_clients(app);
    if (!dropped)
        return std::unexpected(dropped.error());
    return Json(*dropped);
}

// With a pid it ends that one tracked client; without one it ends all of them. Success answers
// JSON null in both cases.
dispatch::CommandResult force_kill_game(AppHandle &app, std::optional<std::uint32_t> pid) {
    if (!pid) {
        auto tried = launcher::kill_all_clients(app);
        if (!tried)
            return std::unexpected(tried.error());
        // Having no client to end is reported as an error, not as a success that did nothing.
        if (*tried == 0)
            return std::unexpected(std::string("No game clients are currently running"));
        logger()->warn("Force-killed {} game client(s)", *tried);
        return Json(nullptr);
    }
    // The pid must be in the running-clients table before close_client is called. A pid that
    // belongs to some unrelated process is refused with "No game client with PID".
    auto tracked =
        app.state<launcher::GameLauncherState>().snapshot.with([&](launcher::GameStateSnapshot &s) {
            return std::ranges::any_of(s.clients, [&](const auto &c) { return c.pid == *pid; });
        });
    if (!tracked)
        return std::unexpected(launcher::lock_poisoned_text(tracked.error()));
    if (!*tracked)
        return std::unexpected(fmt::format("No game client with PID {}", *pid));
    logger()->warn("Force-killing game client PID={}", *pid);
    auto killed = launcher::close_client(app, *pid);
    if (!killed)
        return std::unexpected(killed.error());
    return Json(nullptr);
}

} // namespace vx::commands::launch
