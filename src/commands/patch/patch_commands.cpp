// start_patch, pause_patch, resume_patch, cancel_patch and get_patch_session.
#include "commands/patch/patch_commands.h"
#include "commands/patch/patch_log.h"

#include "commands/patch/patch_run.h"
#include "commands/patch/run_start.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/download_session.h"

namespace vx::commands::patch {

namespace {

// Starts a patch run and steers it from other calls through flags in the shared
// `PatchEngineState`. `start_patch` stays in `patch_run` until the run returns, so pausing and
// cancelling have to arrive on another thread. They only set a flag and do not wait for the run to
// react. Reading a stored session is separate and needs no run.
constexpr const char *kNoRun = "No patch operation is running";

} // namespace

std::expected<void, std::string> start_patch(AppHandle &app, const std::string &channel,
                                             const std::string &install_path) {
    // The run receives this trimmed folder, while the channel is passed on as it came.
    auto folder = std::string(text::trim(install_path));
    if (folder.empty())
        return std::unexpected(std::string("Install path cannot be empty"));
    if (text::trim(channel).empty())
        return std::unexpected(std::string("Channel cannot be empty"));
    if (auto valid = check_session_channel(channel); !valid)
        return std::unexpected(valid.error());
    if (auto idle = refuse_while_game_runs(app, "Cannot patch while the game is running"); !idle)
        return std::unexpected(idle.error());

    auto &engine = app.state<patcher::PatchEngineState>();
    // The guard stays in scope until `patch_run` returns, so a second start during that time is
    // refused. It is taken after the checks above, so a refused request never claims the engine.
    auto guard = RunningGuard::acquire(engine);
    if (!guard)
        return std::unexpected(std::string("A patch operation is already running"));
    return patch_run(app, channel, folder);
}

std::expected<void, std::string> pause_patch(patcher::PatchEngineState &state) {
    // The lock joins the running test and the flag change into one step for everyone who takes
    // `steering`.
    std::lock_guard lock(state.steering);
    if (!state.running.load())
        return std::unexpected(std::string(kNoRun));
    state.paused.exchange(true);
    logger()->info("Patch pause requested");
    return {};
}

void resume_patch(patcher::PatchEngineState &state) {
    // Unlike pause and cancel, this neither takes the lock nor tests for a run, so resuming with
    // nothing in progress is no error.
    state.paused.exchange(false);
    logger()->info("Patch resume requested");
}

std::expected<void, std::string> cancel_patch(patcher::PatchEngineState &state) {
    std::lock_guard lock(state.steering);
    if (!state.running.load())
        return std::unexpected(std::string(kNoRun));
    state.cancel_requested.exchange(true);
    logger()->info("Patch cancel requested");
    return {};
}

std::expected<Json, std::string> get_patch_session(AppHandle &app, const std::string &channel) {
    if (auto valid = check_session_channel(channel); !valid)
        return std::unexpected(valid.error());
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());
    // Having no session to load is answered with JSON null; only a refused channel or an
    // unresolved data folder is an error.
    auto session = patcher::load_download_session(*app_data, channel);
    if (!session)
        return Json(nullptr);
    return record::write(*session);
}

} // namespace vx::commands::patch
