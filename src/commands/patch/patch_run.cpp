// The patch run.
#include "commands/patch/patch_run.h"
#include "commands/patch/patch_log.h"

#include "commands/patch/file_presence.h"
#include "commands/patch/run_start.h"
#include "lib/http_client.h"
#include "lib/logging.h"
#include "lib/safe_path.h"
#include "lib/text.h"
#include "patcher/applier.h"
#include "patcher/download_session.h"
#include "patcher/downloader.h"
#include "patcher/install_queries.h"
#include "patcher/manifest_fetch.h"
#include "patcher/patch_engine_state.h"
#include "patcher/patch_events.h"
#include "platform/file_access.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"
#include "state/state_changes.h"

#include <chrono>

namespace vx::commands::patch {

namespace {

using patcher::DownloadOutcome;

// The whole manifest request; pause and cancel only reach the download loop, so a request that
// never answered would hold the run, and with it every later start.
constexpr std::chrono::seconds kManifestTimeLimit{30};

// Reports the plan's own channel and version, so callers hand in only the file count and the
// elapsed seconds. A run that found nothing to do passes 0 files. The emit result is dropped
// because the work is already finished by then.
void emit_complete(AppHandle &app, const patcher::PatchPlan &plan, std::uint64_t files_patched,
                   double duration) {
    (void)app.emit(patcher::kPatchCompleteEvent,
                   {plan.channel, plan.to_version, files_patched, duration});
}

} // namespace

// Gives one record two ways out: the event goes to the page at once, and the returned JSON becomes
// the error text of the run. Callers wrap it in std::unexpected, so both carry the same error.
std::string fail_with_event(AppHandle &app, const patcher::PatchError &error) {
    (void)app.emit(patcher::kPatchErrorEvent, error);
    return patcher::patch_error_to_json(error);
}

// The nested result keeps three answers apart. An empty optional means the run goes on, an
// optional holding an empty expected means it ended without error, and an optional holding an
// error text means it failed. Patch and repair return the inner value unchanged.
std::optional<std::expected<void, std::string>>
end_unless_completed(AppHandle &app, const std::filesystem::path &install_dir,
                     const patcher::PatchPlan &plan, patcher::SharedSession &session,
                     const std::expected<patcher::DownloadOutcome, patcher::PatchError> &outcome) {
    // The part files go first, so the page hears of the failure only after the removal has been
    // tried.
    if (!outcome) {
        remove_tmp_files(app, install_dir, plan.chunks);
        return std::unexpected(fail_with_event(app, outcome.error()));
    }
    // Only Completed leaves the switch; the other two outcomes return from inside it.
    switch (*outcome) {
    case DownloadOutcome::Cancelled:
        remove_tmp_files(app, install_dir, plan.chunks);
        // The type is spelled out on purpose: a bare `{}` would build an empty optional, which
        // callers read as "completed, go on".
        return std::expected<void, std::string>{};
    case DownloadOutcome::Paused: {
        // `bytes_downloaded` belongs to the shared session, so it is read under the session's
        // mutex. The part files stay in place here, unlike after a cancel or a failure.
        std::lock_guard lock(session.mutex);
        (void)app.emit(patcher::kPatchPausedEvent,
                       {session.value.bytes_downloaded, plan.total_bytes});
        return std::expected<void, std::string>{};
    }
    case DownloadOutcome::Completed:
        break;
    }
    // Reached only after Completed; the caller goes on with its own finishing steps.
    return std::nullopt;
}

// Opens the install folder once and removes each part file relative to that handle. Nothing is
// reported back, so callers can use it on the way out of a run without losing the outcome they are
// about to return.
void remove_tmp_files(AppHandle &app, const std::filesystem::path &install_dir,
                      const std::vector<patcher::PlannedChunk> &chunks) {
    auto root = platform::RootFolder::open(install_dir);
    if (!root)
        return; // no folder, no part files
    for (const auto &piece : chunks) {
        // A piece at "data/a.bin" gives "data/a.bin.tmp". A path that does not convert to an
        // install-relative one is skipped, and the loop goes on with the next piece.
        auto temp = install_relative_path(piece.path + ".tmp");
        if (!temp)
            continue;
        // The lambda holds `root` and `temp` by reference. The `get()` waits for it to end before
        // either goes out of scope, so the wait must stay if this is ever changed to remove files
        // in parallel.
        try {
            app.runtime().run_blocking([&] { (void)root->remove_file(*temp); }).get();
        } catch (...) {
            // A removal that could not even run is as good as one that failed.
        }
    }
}

namespace {

// The channel's target manifest from the update server.
std::expected<patcher::Manifest, std::string> fetch_target(const std::string &channel) {
    // Failures here come back only as JSON text. This function has no app handle, so no
    // `patch:error` event goes out for them.
    auto url = patcher::updater_manifest_url(channel);
    auto channel_manifest =
        patcher::fetch_updater_manifest(url, {kManifestTimeLimit, std::string(channel)});
    if (!channel_manifest)
        return std::unexpected(patcher::patch_error_to_json(channel_manifest.error()));
    // Turns the channel's manifest into the Manifest form that the installed one is also read
    // into, so diff_manifests can compare the two.
    auto target = patcher::build_updater_plan(*channel_manifest, channel);
    // Like a missing list: a target without files would have every installed file removed.
    if (target.files.empty())
        return std::unexpected(patcher::patch_error_to_json(patcher::empty_target_error()));
    return target;
}

// The installed ".manifest.json", none when there is no such file.
std::expected<std::optional<patcher::Manifest>, std::string>
read_installed(const std::filesystem::path &manifest_path) {
    // A first install has no manifest, and that is no error: the caller then compares against null
    // and plans the whole target.
    if (!platform::file_metadata(manifest_path))
        return std::nullopt;
    // A manifest that exists but cannot be read ends the run with an error. Treating it as absent
    // would silently turn the run into a full install.
    auto read = patcher::read_manifest_file(manifest_path);
    if (!read)
        return std::unexpected(patcher::patch_error_to_json(read.error()));
    return std::move(*read);
}

// When the manifests agree the files must too. A file missing or of another size would make the
// page call start_patch again and again, so the whole target is then planned afresh (the installed
// manifest removed): the download loop keeps every file whose digest matches and fetches the rest,
// a damaged file of the right size included. None when every file is there at its size.
std::optional<patcher::PatchPlan>
plan_afresh_if_files_differ(const patcher::Manifest &target,
                            const std::filesystem::path &install_dir,
                            const std::filesystem::path &manifest_path) {
    // Compares presence and size only, against the target's list. Digests are left to the download
    // loop.
    auto differing = find_differences_on_disk(install_dir, target.files);
    std::size_t missing = differing.missing.size();
    std::size_t wrong_size = differing.wrong_size.size();
    // With nothing missing and nothing of a wrong size, the empty result tells patch_run to report
    // completion with 0 files.
    if (missing + wrong_size == 0) {
        logger()->info("No changes needed — already up to date ({} files verified on disk)",
                       target.files.size());
        return std::nullopt;
    }
    // Chooses the wording only; both branches lead to the same fresh plan. With 2 files missing
    // and 1 of a wrong size out of 50, the second text says 3 of 50 and then gives the split.
    if (wrong_size == 0)
        logger()->warn("Manifest says up-to-date but {} of {} files are missing on disk — "
                       "forcing fresh install",
                       missing, target.files.size());
    else
        logger()->warn("Manifest says up-to-date but {} of {} files are missing or of the "
                       "wrong size on disk ({} missing, {} wrong size) — forcing fresh install",
                       missing + wrong_size, target.files.size(), missing, wrong_size);
    // Removed before any download starts. If this run pauses or fails, the next start finds no
    // installed manifest and plans the whole target again, until finish_patch writes the new one.
    platform::delete_file(manifest_path);
    // A null old manifest makes the diff cover the whole target, not just the files found to
    // differ.
    auto plan = patcher::diff_manifests(nullptr, target);
    logger()->info("Fresh plan: {} adds, {} bytes to download", plan.adds.size(), plan.total_bytes);
    return plan;
}

// Leaves an existing folder as it is. On failure the sentence names the folder and the system's
// reason, and patch_run returns it without an event.
std::expected<void, std::string> make_install_folder(const std::filesystem::path &install_dir,
                                                     const std::string &install_path) {
    if (folder_exists(install_dir))
        return {};
    // The error_code overload reports a failed creation through `ec`, so it can be returned as
    // text instead of leaving as a filesystem exception. Missing parent folders are created too.
    std::error_code ec;
    std::filesystem::create_directories(install_dir, ec);
    if (ec)
        return std::unexpected(fmt::format("Failed to create install directory {}: {}",
                                           text::path_excerpt(install_path),
                                           platform::os_error_text(ec)));
    logger()->info("Created install directory: {}", install_path);
    return {};
}

// The channel's saved session when it leads to the plan's version, else a new one (the old one
// deleted).
patcher::DownloadSessionFile open_session(const std::filesystem::path &app_data,
                                          const std::string &channel,
                                          const patcher::PatchPlan &plan) {
    // A saved session is only good for the version it was made for. One left by a paused run to
    // 1.2.0 is dropped when the channel has since moved to 1.3.0, because its completed hashes
    // belong to the other plan.
    auto resumed = patcher::load_download_session(app_data, channel);
    if (resumed && resumed->target_version == plan.to_version) {
        logger()->info("Resuming session: {}/{} chunks complete",
                       resumed->completed_chunk_hashes.size(), plan.chunks.size());
        return std::move(*resumed);
    }
    // Also reached when no session was loaded, so the new session starts without an old file for
    // the channel.
    patcher::delete_download_session(app_data, channel);
    return patcher::new_download_session(channel, plan.to_version, plan.total_bytes);
}

// Every piece in place: the dropped files go, the new manifest is written, the installed version
// recorded and the session deleted.
std::expected<void, std::string> finish_patch(AppHandle &app, const std::string &channel,
                                              const std::filesystem::path &install_dir,
                                              const std::filesystem::path &app_data,
                                              const patcher::Manifest &target,
                                              const patcher::PatchPlan &plan) {
    // The steps below run in a fixed order, with the session deleted last. An error return before
    // that leaves the saved session in place for the next start.
    logger()->info("All files downloaded and verified");
    // A file that could not be removed does not stop the run; each failure goes to the page as its
    // own locked-file event.
    for (const auto &failure : patcher::remove_listed_files(install_dir, plan.removes))
        (void)app.emit(patcher::kPatchLockedFileEvent, patcher::locked_file_from(failure));

    std::expected<void, std::string> written;
    // Two kinds of failure meet here: an exception while the manifest is turned into text, caught
    // below, and a failed write, which comes back in `written`. Each gets its own sentence.
    try {
        written = patcher::write_manifest_file(install_dir / patcher::kManifestFileName, target);
    } catch (const std::exception &e) {
        return std::unexpected(fmt::format("Failed to serialize manifest: {}", e.what()));
    }
    if (!written)
        return std::unexpected("Failed to save local manifest: " + written.error());

    (void)vx::state::record_patched_manifest(app, channel, target.version, target.build_id, "");
    // Comes after the manifest is on disk. Deleted earlier, a failed manifest write would leave
    // neither the record of the finished pieces nor that of the installed version.
    patcher::delete_download_session(app_data, channel);
    return {};
}

} // namespace

// Plans first, then touches the disk, then downloads. Only a lack of disk space and a failed
// download emit `patch:error`; other errors are just returned. The function takes no run guard
// itself and relies on the flags having been cleared by RunningGuard::acquire before it starts.
std::expected<void, std::string> patch_run(AppHandle &app, const std::string &channel,
                                           const std::string &install_path) {
    auto start = std::chrono::steady_clock::now();
    std::filesystem::path install_dir(install_path);

    // Resolved before any request, because the download session is kept under this folder.
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());
    auto target = fetch_target(channel);
    if (!target)
        return std::unexpected(target.error());
    http::Client client({std::string(http::kLauncherUserAgent), std::nullopt});
    auto manifest_path = install_dir / patcher::kManifestFileName;
    auto installed = read_installed(manifest_path);
    if (!installed)
        return std::unexpected(installed.error());

    // The first `*` opens the checked expected, the second the optional manifest. The pointer
    // refers into `installed`, which outlives the call.
    auto plan = patcher::diff_manifests(*installed ? &**installed : nullptr, *target);
    // Both lists must be empty. A release that only drops files has no chunks, yet it must still
    // go on to finish_patch to have them removed.
    if (plan.chunks.empty() && plan.removes.empty()) {
        auto fresh = plan_afresh_if_files_differ(*target, install_dir, manifest_path);
        // No fresh plan means the files on disk agree as well, so the page still gets its
        // completion event, with 0 files.
        if (!fresh) {
            emit_complete(app, plan, 0, seconds_since(start));
            return {};
        }
        // Replaces the empty plan before anything below reads it; the space check, session,
        // download and final counts all use the new one.
        plan = std::move(*fresh);
    }
    logger()->info("Patch plan: {} adds, {} modifies, {} removes, {} bytes", plan.adds.size(),
                   plan.modifies.size(), plan.removes.size(), plan.total_bytes);

    // The folder is made before the free space is asked for and before the download loop writes
    // into it.
    if (auto made = make_install_folder(install_dir, install_path); !made)
        return made;
    auto free = patcher::disk_free_bytes(install_path);
    // The whole plan is counted, also when a session is resumed. With 500 bytes planned, 499 free
    // are refused and exactly 500 pass.
    if (free < plan.total_bytes)
        return std::unexpected(
            fail_with_event(app, patcher::insufficient_disk(install_path, plan.total_bytes, free)));

    // Wraps the session with its mutex, since the download loop shares it; from here on
    // `session.value` is read under that lock.
    patcher::SharedSession session(open_session(*app_data, channel, plan));
    // Passed by reference, so a pause or cancel command that sets a flag during the download is
    // seen by the loop.
    auto &engine = app.state<patcher::PatchEngineState>();
    auto outcome =
        patcher::download_task(app, client, install_dir, plan.chunks, session, engine.paused,
                               engine.cancel_requested, plan.total_bytes, 4);
    {
        // Saved for every outcome, and before the outcome is looked at, so a paused or failed run
        // leaves its progress for open_session. A failed save is ignored and does not change how
        // the run ends.
        std::lock_guard lock(session.mutex);
        (void)patcher::save_download_session(*app_data, session.value);
    }
    // The outer optional says whether the run is over; `*ended` is then its result, success or
    // error.
    if (auto ended = end_unless_completed(app, install_dir, plan, session, outcome))
        return *ended;
    if (auto finished = finish_patch(app, channel, install_dir, *app_data, *target, plan);
        !finished)
        return finished;

    // Removed files are not counted: 3 adds, 2 modifies and 4 removes report 5.
    std::uint64_t files_patched = plan.adds.size() + plan.modifies.size();
    emit_complete(app, plan, files_patched, seconds_since(start));
    logger()->info("Patch complete: {} files in {:.1f}s", files_patched, seconds_since(start));
    return {};
}

} // namespace vx::commands::patch
