// start_verify.
#include "commands/verify/start_verify.h"

#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/manifest.h"
#include "platform/file_access.h"
#include "verifier/scanner.h"
#include "verifier/verify_engine_state.h"

#include <exception>

namespace vx::commands::verify {

namespace {

// Runs one verification of an install folder from claim to report. start_verify claims the running
// flag, checks that the folder's manifest exists, loads and belongs to the requested channel, then
// hands the scan to the blocking pool and waits for it. The report is kept for get_verify_report
// and sent to the page. A cancel reaches the scan through the flag in the shared engine state.
auto logger() {
    return log::get("vx_launcher_lib::commands::verify");
}

// Clears the running flag however the command ends.
struct RunningGuard {
    std::atomic<bool> &running;
    ~RunningGuard() { running.store(false); }
};

std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return fmt::format("blocking task failed: {}", e.what());
    } catch (...) {
        return "blocking task failed with an unknown exception";
    }
}

} // namespace

std::expected<void, std::string> start_verify(AppHandle &app, const std::string &channel,
                                              const std::string &install_path) {
    auto &state = app.state<verifier::VerifyEngineState>();
    // The exchange sets the flag and yields its old value in one step, so of two simultaneous
    // calls just one proceeds. The guard comes after this test because a refused call would
    // otherwise clear the flag of the run in progress.
    if (state.running.exchange(true))
        return std::unexpected(std::string("A verify operation is already running"));
    RunningGuard guard{state.running};
    // A cancel left over from an earlier run would otherwise stop this scan too.
    state.cancel_flag->store(false);

    std::filesystem::path install_dir(install_path);
    auto manifest_path = install_dir / patcher::kManifestFileName;
    if (!platform::file_metadata(manifest_path)) {
        (void)app.emit(
            kVerifyErrorEvent,
            {"MANIFEST_MISMATCH", "No installed manifest found. The game may not be installed."});
        return std::unexpected(std::string("No installed manifest found"));
    }
    auto manifest = patcher::read_manifest_file(manifest_path);
    if (!manifest)
        return std::unexpected("Failed to load manifest: " +
                               patcher::patch_error_text(manifest.error()));
    if (manifest->channel != channel)
        return std::unexpected(fmt::format("Manifest channel mismatch: expected {}, found {}",
                                           text::excerpt(channel),
                                           text::excerpt(manifest->channel)));

    std::shared_ptr<std::atomic<bool>> cancel = state.cancel_flag;
    // The task owns the manifest and shares the cancel flag, but holds app by reference; that
    // works because the get below waits for the task to end.
    auto scan =
        app.runtime().run_blocking([manifest = std::move(*manifest), install_dir, cancel, &app] {
            return verifier::verify_install_files(manifest, install_dir, *cancel, app);
        });
    verifier::VerifyReport report;
    try {
        // An exception thrown inside the scan surfaces here and is turned into error text.
        report = scan.get();
    } catch (...) {
        return std::unexpected("Verify task panicked: " + describe(std::current_exception()));
    }

    try {
        (void)state.last_report.with([&](std::optional<verifier::VerifyReport> &last) {
            // A clone is stored because the report itself is still needed for the event and the
            // log line.
            last = verifier::clone_verify_report(report);
        });
    } catch (...) {
        // A copy that failed leaves the lock poisoned; the run itself still completed.
    }
    (void)app.emit(kVerifyCompleteEvent, report);
    logger()->info("Verify complete: {}/{} OK, {} missing, {} corrupt, {}ms", report.ok_files,
                   report.total_files, report.missing_files.size(), report.corrupt_files.size(),
                   report.duration_ms);
    return {};
}

} // namespace vx::commands::verify
