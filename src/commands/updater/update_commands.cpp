// Update check, download and restart on top of the updater facility.
#include "commands/updater/update_commands.h"

#include "lib/logging.h"
#include "patcher/patch_events.h"

#include <fmt/format.h>

#include <thread>

namespace vx::commands::updater {

namespace {

// Asks the framework's updater for a newer release and either reports it to the page or installs
// it. Both commands fetch the updater and run a check of their own, so an install does not depend
// on an earlier check_for_update. A failure at any of these steps comes back as error text.
constexpr const char *kTarget = "vx_launcher_lib::commands::updater";

} // namespace

bool is_mandatory(const vx::updater::Update &update) {
    // An explicit flag wins even when it is false, whatever the notes say. Without one the search
    // is case-sensitive, so "Mandatory" does not match, and absent notes count as empty text and
    // give false.
    if (update.mandatory)
        return *update.mandatory;
    return update.notes.value_or(std::string()).find("mandatory") != std::string::npos;
}

std::expected<UpdateCheckResult, std::string> check_for_update(AppHandle &app) {
    auto updater = app.updater();
    if (!updater)
        return std::unexpected(fmt::format("Failed to get updater: {}", updater.error()));
    auto checked = (*updater)->check();
    if (!checked)
        return std::unexpected(fmt::format("Update check failed: {}", checked.error()));
    auto logger = log::get(kTarget);
    // The outer layer tells whether the check ran, the inner one whether it found an update;
    // finding none is a success here.
    if (!*checked) {
        logger->info("No update available");
        return UpdateCheckResult{};
    }
    const auto &update = **checked;
    bool mandatory = is_mandatory(update);
    logger->info("Update available: v{} (mandatory={})", update.version, mandatory);

    if (!app.emit(kUpdateAvailableEvent, {mandatory, update.notes, update.version}))
        return std::unexpected(
            std::string("Failed to emit event: the event could not be delivered to the page"));
    return UpdateCheckResult{true, update.version, mandatory, update.notes};
}

std::expected<Json, std::string>
download_and_install_update(AppHandle &app, std::chrono::milliseconds restart_delay) {
    auto updater = app.updater();
    if (!updater)
        return std::unexpected(fmt::format("Failed to get updater: {}", updater.error()));
    auto checked = (*updater)->check();
    if (!checked)
        return std::unexpected(fmt::format("Update check failed: {}", checked.error()));
    // Finding nothing is an error here, unlike in check_for_update, since this command answers
    // only on failure.
    if (!*checked)
        return std::unexpected(std::string("No update available to download"));
    const auto &update = **checked;
    auto logger = log::get(kTarget);
    logger->info("Downloading update v{}...", update.version);

    // The chunk callback runs on this task, one call after the other.
    std::uint64_t received = 0;
    auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
        // Lengths are per chunk and are summed for the page: chunks of 400 and 600 bytes report
        // 400, then 1000. An unknown total is passed on as 0.
        received += length;
        app.emit(kUpdateDownloadProgressEvent,
                 patcher::make_update_progress(received, total.value_or(0)));
    };
    auto on_finish = [&] { logger->info("Update downloaded, ready to install"); };
    auto installed = (*updater)->download_and_install(update, on_chunk, on_finish);
    if (!installed)
        return std::unexpected(fmt::format("Download/install failed: {}", installed.error()));

    logger->info("Update installed, restarting...");
    app.emit(kUpdateReadyEvent);
    std::this_thread::sleep_for(restart_delay);
    auto why = app.restart();
    // Only an application without the framework's restart gets here.
    return std::unexpected(fmt::format("Restart failed: {}", why));
}

} // namespace vx::commands::updater
