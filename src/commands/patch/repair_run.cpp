// start_repair and the repair run.
#include "commands/patch/repair_run.h"
#include "commands/patch/patch_log.h"

#include "commands/patch/patch_run.h"
#include "commands/patch/run_start.h"
#include "lib/http_client.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/download_session.h"
#include "patcher/downloader.h"
#include "patcher/install_queries.h"
#include "patcher/manifest_updater.h"
#include "patcher/patch_engine_state.h"
#include "patcher/patch_events.h"
#include "verifier/repair_plan.h"

#include <chrono>

namespace vx::commands::patch {

// Runs its checks from the cheapest on and takes the guard last, so a refused start never touches
// the engine's flags. Each refusal is returned as text, without an event.
std::expected<void, std::string> start_repair(AppHandle &app, const std::string &channel,
                                              const std::string &install_path,
                                              const verifier::VerifyReport &report) {
    // The channel becomes part of a session file name later in the run, so it is checked before
    // anything else.
    if (auto valid = check_session_channel(channel); !valid)
        return std::unexpected(valid.error());
    // An empty folder text would make every path relative to the launcher's working folder.
    auto folder = std::string(text::trim(install_path));
    // The check is made on the trimmed text, so a path of blanks only is refused as well.
    if (folder.empty())
        return std::unexpected(std::string("Install path cannot be empty"));
    // Checked before the guard is taken: files a running client has open could not be replaced
    // reliably.
    if (auto idle = refuse_while_game_runs(app, "Cannot repair while the game is running"); !idle)
        return std::unexpected(idle.error());

    auto &engine = app.state<patcher::PatchEngineState>();
    // The guard must stay a named local of this function. It holds `running` until repair_run has
    // returned or thrown; a temporary would give the flag back at once.
    auto guard = RunningGuard::acquire(engine);
    if (!guard)
        return std::unexpected(std::string("A patch/repair operation is already running"));
    // Hands on the trimmed folder, not the text as it came in.
    return repair_run(app, channel, folder, report);
}

// Expects the guard to be held by its caller. It differs from the patch run in taking its plan
// from the report and in leaving the manifest and the installed version as they are.
std::expected<void, std::string> repair_run(AppHandle &app, const std::string &channel,
                                            const std::string &install_path,
                                            const verifier::VerifyReport &report) {
    auto start = std::chrono::steady_clock::now();
    std::filesystem::path install_dir(install_path);

    // An empty report still sends a completion event, with 0 files and the report's version, so a
    // page waiting for the end of the repair gets one.
    if (report.missing_files.empty() && report.corrupt_files.empty()) {
        logger()->info("Repair requested but verify report is clean — nothing to do");
        (void)app.emit(patcher::kPatchCompleteEvent,
                       {channel, report.version, 0, seconds_since(start)});
        return {};
    }

    // Here a missing manifest is an error, unlike in the patch run: without it there is no size,
    // digest or address to fetch the files by.
    auto installed = patcher::read_manifest_file(install_dir / patcher::kManifestFileName);
    if (!installed)
        return std::unexpected(patcher::patch_error_to_json(installed.error()));
    // The report says which files to fetch, the manifest says what they must be.
    auto plan = verifier::build_repair_plan(report, *installed);
    logger()->info("Repair plan: {} files, {} bytes", plan.adds.size(), plan.total_bytes);

    // Needed only after the download, but resolved now so that a failure costs no transfer.
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());

    auto free = patcher::disk_free_bytes(install_path);
    // Free space equal to the plan's total passes; one byte less is refused with an event and the
    // same record as JSON.
    if (free < plan.total_bytes) {
        return std::unexpected(
            fail_with_event(app, patcher::insufficient_disk(install_path, plan.total_bytes, free)));
    }

    // Starts from a new session instead of loading a saved one: hashes recorded as complete by an
    // earlier patch run would say nothing about files now found damaged.
    patcher::SharedSession session(
        patcher::new_download_session(channel, plan.to_version, plan.total_bytes));
    http::Client client({std::string(http::kLauncherUserAgent), std::nullopt});

    auto &engine = app.state<patcher::PatchEngineState>();
    auto outcome =
        patcher::download_task(app, client, install_dir, plan.chunks, session, engine.paused,
                               engine.cancel_requested, plan.total_bytes, 4);
    // Pause, cancel and failure end here, before the saved session is deleted.
    if (auto ended = end_unless_completed(app, install_dir, plan, session, outcome))
        return *ended;

    // Reached only by a completed repair. Drops the channel's saved session, so the next patch
    // start begins a new one.
    patcher::delete_download_session(*app_data, channel);
    (void)app.emit(patcher::kPatchCompleteEvent,
                   {plan.channel, plan.to_version, plan.adds.size(), seconds_since(start)});
    logger()->info("Repair complete: {} files", plan.adds.size());
    return {};
}

} // namespace vx::commands::patch
