// Cache clearing. A folder that is not there is no error; any other failure to remove one is.
#include "commands/fs/cache.h"

#include "commands/fs/fs_log.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "patcher/download_session.h"
#include "platform/file_removal.h"

namespace vx::commands::fs {

// Deletes cached download data beneath the application data folder, for one channel or for all of
// them. Both commands remove the staging data first and the session data second, and a real
// failure in the first step returns before the second is tried. Removal goes through paths
// relative to the data folder, which is why a channel must be a single folder name before it is
// joined to "staging/".
std::expected<void, std::string> clear_staging(AppHandle &app, std::string_view channel) {
    if (!is_single_folder_name(channel))
        return std::unexpected(channel_refusal_text(channel));
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());

    auto removed = platform::remove_tree_beneath(*app_data, "staging/" + std::string(channel));
    if (!removed && !platform::is_not_found(removed.error().error))
        return std::unexpected("Failed to remove staging dir: " +
                               platform::removal_failure_text(removed.error()));
    // The log line is written only when a folder was really removed, not when there was none.
    if (removed)
        log::get(kFsLogTarget)->info("Cleared staging for channel: {}", channel);

    // Also reached when the staging folder was absent, so a session left behind on its own is
    // still deleted.
    patcher::delete_download_session(*app_data, channel);
    return {};
}

std::expected<void, std::string> clear_all_cache(AppHandle &app) {
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());

    if (auto removed = platform::remove_tree_beneath(*app_data, "staging");
        !removed && !platform::is_not_found(removed.error().error))
        return std::unexpected("Failed to remove staging: " +
                               platform::removal_failure_text(removed.error()));
    // The same tolerance as above: either folder may be missing, and a second call in a row still
    // succeeds.
    if (auto removed = platform::remove_tree_beneath(*app_data, "session");
        !removed && !platform::is_not_found(removed.error().error))
        return std::unexpected("Failed to remove sessions: " +
                               platform::removal_failure_text(removed.error()));

    log::get(kFsLogTarget)->info("Cleared all cache (staging + sessions)");
    return {};
}

} // namespace vx::commands::fs
