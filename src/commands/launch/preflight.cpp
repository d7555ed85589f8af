// The pre-flight check. It never fails: every problem goes into the reply. Only metadata is read,
// except for the walk that removes the download marks.
#include "commands/launch/preflight.h"

#include "motw/motw.h"
#include "patcher/install_queries.h"
#include "patcher/patch_engine_state.h"
#include "verifier/verify_engine_state.h"

#include <filesystem>

namespace vx::commands::launch {

namespace {

// Answers false for a missing path and also when the status cannot be read, since exists() is
// false for an unknown status. Nothing is thrown.
bool has_metadata(const std::filesystem::path &path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

} // namespace

PreflightResult judge_installation(const std::string &install_path, const PreflightInputs &inputs) {
    PreflightResult result;
    const std::filesystem::path folder(install_path);
    const bool folder_exists = has_metadata(folder);
    if (!folder_exists)
        result.failures.push_back(
            {"install_dir", "Installation folder not found. Please reinstall."});
    // The executable and manifest checks depend on the folder, so a missing folder gives one
    // failure instead of several that follow from it.
    if (folder_exists) {
        auto exe = folder / "DAZAvo.exe";
        std::error_code ec;
        if (!has_metadata(exe))
            result.failures.push_back(
                {"game_exe", "Game executable is missing. Use Repair to fix this."});
        else if (auto size = std::filesystem::file_size(exe, ec); ec || size == 0)
            result.failures.push_back(
                {"game_exe", "Game executable is zero bytes. Use Repair to fix this."});
    }
    if (inputs.patch_running)
        result.failures.push_back(
            {"no_download", "A download is in progress. Wait for it to complete."});
    if (inputs.verify_running)
        result.failures.push_back(
            {"no_verify", "Verification is in progress. Wait for it to complete."});
    if (folder_exists && !has_metadata(folder / ".manifest.json"))
        result.warnings.emplace_back("No manifest found. Files may be out of date.");
    // 0 stands for a failed query and gives no warning. The comparison is strict: exactly
    // 1,073,741,824 free bytes does not warn, one byte less does.
    if (inputs.free_bytes > 0 && inputs.free_bytes < kLowDiskBytes)
        result.warnings.emplace_back("Low disk space. The game may not run correctly.");
    // Warnings do not count, so a check with low disk space and no manifest can still pass.
    result.passed = result.failures.empty();
    return result;
}

dispatch::CommandResult preflight_check(AppHandle &app, const std::string &install_path) {
    // Single loads, no lock: a run that starts or ends right after is not seen.
    PreflightInputs inputs;
    inputs.patch_running = app.state<patcher::PatchEngineState>().running.load();
    inputs.verify_running = app.state<verifier::VerifyEngineState>().running.load();
    inputs.free_bytes = patcher::disk_free_bytes(install_path);
    // Judged before the download marks are removed, so the outcome of that walk never shows in the
    // reply.
    auto result = judge_installation(install_path, inputs);
    // Skips the walk when there is no folder to walk through.
    if (has_metadata(install_path))
        motw::unblock_dir_recursive(install_path);
    return record::write(result);
}

} // namespace vx::commands::launch
