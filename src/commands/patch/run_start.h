// What a patch start and a repair start check before their run, and the guard that keeps the run
// the only one: the channel must name a plain session file, no game client may be running, and
// the engine's `running` flag is taken by one exchange and given back however the run ends.
#pragma once

#include "lib/app_handle.h"
#include "patcher/patch_engine_state.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands::patch {

// The seconds since `start`, for a run's completion event and log line.
double seconds_since(std::chrono::steady_clock::time_point start);

// Refuses a channel holding "/", "\", ":" or "..", which would name a file outside the session
// folder.
std::expected<void, std::string> check_session_channel(std::string_view channel);

// Refuses with `refusal` while GameLauncherState lists a client ("Lock poisoned: {}" when its
// lock is poisoned).
std::expected<void, std::string> refuse_while_game_runs(AppHandle &app, std::string_view refusal);

// Owns `running` from a successful exchange until it is destroyed (an exception included).
class RunningGuard {
public:
    // Takes `running` and clears `paused` and `cancel_requested` for the new run, in one step
    // that no pause or cancel request can fall into. None when another run holds the flag; the
    // flags are then left as they are.
    static std::optional<RunningGuard> acquire(patcher::PatchEngineState &state);
    RunningGuard(RunningGuard &&other) noexcept;
    RunningGuard &operator=(RunningGuard &&) = delete;
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;
    ~RunningGuard();

private:
    explicit RunningGuard(std::atomic<bool> *running) : running_(running) {}
    std::atomic<bool> *running_;
};

} // namespace vx::commands::patch
