// Start checks and the run guard.
#include "commands/patch/run_start.h"

#include "launcher/game_state.h"
#include "lib/text.h"

#include <fmt/format.h>
#include <utility>

namespace vx::commands::patch {

// Uses the steady clock, so a change of the system time during a run does not distort the result.
// 1500 ms give 1.5.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Looks for the forbidden characters anywhere in the name: "beta-1.2" passes, "a/b" and "1..2" do
// not. An empty name passes this check.
std::expected<void, std::string> check_session_channel(std::string_view channel) {
    if (channel.find_first_of("/\\:") != std::string_view::npos ||
        channel.find("..") != std::string_view::npos)
        return std::unexpected(fmt::format("Invalid channel name: {}", text::excerpt(channel)));
    return {};
}

std::expected<void, std::string> refuse_while_game_runs(AppHandle &app, std::string_view refusal) {
    // Only the yes or no leaves the callback, so the client list is not used outside the
    // snapshot's access.
    auto none_running = app.state<launcher::GameLauncherState>().snapshot.with(
        [](const launcher::GameStateSnapshot &s) { return s.clients.empty(); });
    // A failed access refuses the start too, since it cannot tell whether a client is running.
    if (!none_running)
        return std::unexpected(fmt::format("Lock poisoned: {}", none_running.error()));
    if (!*none_running)
        return std::unexpected(std::string(refusal));
    return {};
}

// Holds `steering` throughout, so taking the flag and clearing the other two form one step.
std::optional<RunningGuard> RunningGuard::acquire(patcher::PatchEngineState &state) {
    std::lock_guard lock(state.steering);
    // The exchange answers the old value: true means another run owns the flag, and writing true
    // over it changed nothing.
    if (state.running.exchange(true))
        return std::nullopt;
    // Drops a pause or cancel left from an earlier run, which would otherwise stop the new one at
    // once.
    state.paused.exchange(false);
    state.cancel_requested.exchange(false);
    return RunningGuard(&state.running);
}

// Empties the source, so that the temporary moved into the optional by acquire does not release
// the flag when it is destroyed.
RunningGuard::RunningGuard(RunningGuard &&other) noexcept
    : running_(std::exchange(other.running_, nullptr)) {}

RunningGuard::~RunningGuard() {
    // Null after a move; only the guard that still owns the flag gives it back.
    if (running_ != nullptr)
        running_->exchange(false);
}

} // namespace vx::commands::patch
