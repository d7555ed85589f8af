// Uninstalling a channel: the checks before anything is removed, then folder, staging, session
// and state, in that order.
#include "commands/fs/uninstall.h"

#include "commands/fs/fs_log.h"
#include "commands/fs/install_folders.h"
#include "commands/page_path.h"
#include "launcher/game_state.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/download_session.h"
#include "patcher/patch_engine_state.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "state/state_changes.h"
#include "state/state_store.h"
#include "verifier/verify_engine_state.h"

namespace vx::commands::fs {

namespace {

namespace stdfs = std::filesystem;

// Only edits the launcher state and touches no files. uninstall_channel calls it in two places:
// right away when the folder is already missing, and as the last step after a full removal.
std::expected<void, std::string> clear_state(AppHandle &app, std::string_view channel) {
    return vx::state::remove_channel_from_state(app, std::string(channel));
}

// Ties the folder to the channel: the path stored for the channel is put through page_path and
// canonical_or_absolute, then compared with `folder`. The caller must pass `folder` in canonical
// form, because the comparison is plain path equality and an unresolved link would not match.
std::expected<void, std::string> check_recorded(AppHandle &app, std::string_view channel,
                                                const stdfs::path &folder,
                                                std::string_view install_path) {
    auto state = vx::state::load_local_state(app);
    // A state that cannot be loaded refuses the uninstall, since without it nothing shows that the
    // folder belongs to the channel.
    if (!state)
        return std::unexpected(state.error());
    // No recorded path, an unusable one, an empty one and a different folder all fall through to
    // the same refusal below.
    auto it = state->install_paths.find(std::string(channel));
    if (it != state->install_paths.end())
        if (auto recorded = page_path(it->second);
            recorded && !recorded->empty() && canonical_or_absolute(*recorded) == folder)
            return {};
    return std::unexpected(
        fmt::format("Refusing to uninstall {}: it is not the recorded install folder of channel {}",
                    text::path_excerpt(install_path), text::excerpt(channel)));
}

// Refuses while a client of this channel is listed or while an engine runs. Clients of other
// channels do not block the uninstall.
std::expected<void, std::string> check_nothing_runs(AppHandle &app, std::string_view channel) {
    // The result has two layers: the outer one fails when the snapshot's lock cannot be used, and
    // the inner bool says whether a client was found. Both must be looked at, so a lock failure
    // also refuses.
    auto running =
        app.state<launcher::GameLauncherState>().snapshot.with([&](launcher::GameStateSnapshot &s) {
            for (const auto &client : s.clients)
                if (client.channel == channel)
                    return true;
            return false;
        });
    if (!running)
        return std::unexpected(launcher::lock_poisoned_text(running.error()));
    if (*running)
        return std::unexpected("Cannot uninstall while game clients are running on this channel. "
                               "Close all game clients first.");
    // These flags carry no channel, so a download, repair or verification blocks the uninstall
    // whichever channel it works on.
    if (app.state<patcher::PatchEngineState>().running.load() ||
        app.state<verifier::VerifyEngineState>().running.load())
        return std::unexpected(
            "Cannot uninstall while a download, repair or verification is running");
    return {};
}

// The answer to a removal of the installation folder that stopped part way. A folder that changed
// under the removal (one swapped for a link, an entry added) gets a text that says so and what the
// player can do; other failures give the system's reason. When something was removed, the
// channel's installed build is forgotten, since its files are no longer whole; its folder stays
// recorded, so that the channel can be uninstalled again or its files downloaded again.
std::string removal_stopped(AppHandle &app, std::string_view channel, std::string_view install_path,
                            const platform::RemovalFailure &failure) {
    auto logger = log::get(kFsLogTarget);
    logger->warn("uninstall_channel: removal stopped after {} entries — channel={}, at {}: {}",
                 failure.removed, channel, failure.path.string(),
                 platform::removal_failure_text(failure));
    std::string text;
    if (platform::changed_during_removal(failure))
        text = fmt::format(
            "Failed to remove install directory: {} changed while it was being removed ({}: {}). "
            "The uninstall stopped there and touched nothing outside the folder{}. Close any "
            "program that uses the folder, then uninstall again or delete what is left yourself.",
            text::path_excerpt(install_path), text::path_excerpt(failure.path.string()),
            failure.error.message(),
            failure.removed > 0 ? ", but some of the game's files are already gone" : "");
    else
        text = "Failed to remove install directory: " + platform::removal_failure_text(failure);
    // With nothing removed the files are as they were, so the installed build stays recorded.
    if (failure.removed == 0)
        return text;
    // Erases only the entry in installed_manifests. The entry in install_paths must survive,
    // because check_recorded needs it when the uninstall is tried again. Until a build is recorded
    // again, launch_game passes the version "unknown" for this channel.
    auto forgotten = vx::state::update_local_state(
        app, [&](vx::state::LocalState &s) { s.installed_manifests.erase(std::string(channel)); });
    // A failed state update is only logged, so the caller still gets the text about the removal,
    // which is the error that matters to the player.
    if (!forgotten)
        logger->warn("uninstall_channel: could not forget the installed build of {}: {}", channel,
                     forgotten.error());
    return text;
}

} // namespace

// Every check comes before the first removal, so a refusal leaves the folder, staging, session and
// state untouched. The state is cleared last, which keeps the channel recorded if an earlier step
// fails.
std::expected<void, std::string> uninstall_channel(AppHandle &app, std::string_view channel,
                                                   std::string_view install_path) {
    auto logger = log::get(kFsLogTarget);
    auto folder = page_path(install_path);
    if (!folder)
        return std::unexpected(std::string(kNulPathText));

    // Only a "not found" error counts as a missing folder. Any other error, such as denied access,
    // does not show that the folder is gone, so it ends the uninstall with the state kept.
    if (auto metadata = platform::file_metadata(*folder); !metadata) {
        if (!platform::is_not_found(metadata.error()))
            return std::unexpected("Failed to remove install directory: " +
                                   platform::os_error_text(metadata.error()));
        logger->info("uninstall_channel: directory does not exist, clearing state only — {}",
                     install_path);
        return clear_state(app, channel);
    }

    // The channel becomes part of the staging path further down, so it has to be one plain folder
    // name; with a separator in it, as in "a/b", it would name some other place.
    if (!is_single_folder_name(channel))
        return std::unexpected(channel_refusal_text(channel));
    // Either file is enough, and only the absence of both refuses. A folder that has lost its
    // executable but still has its manifest can therefore be uninstalled.
    if (!platform::file_metadata(*folder / "DAZAvo.exe") &&
        !platform::file_metadata(*folder / ".manifest.json"))
        return std::unexpected(
            "Directory does not appear to be a game install (no DAZAvo.exe or .manifest.json): " +
            text::path_excerpt(install_path));

    // Links are resolved once here, and the later checks and the removal all use this result, so
    // what is checked is also what is removed. The error code overload makes a failure come back
    // as text instead of an exception.
    std::error_code ec;
    auto resolved = stdfs::canonical(*folder, ec);
    if (ec)
        return std::unexpected("Failed to remove install directory: " +
                               platform::os_error_text(ec));
    // A value here is the refusal text itself, and an empty optional means the folder may go on to
    // the next check.
    if (auto refusal = protected_folder_refusal(app, resolved, "uninstall", install_path))
        return std::unexpected(*refusal);
    if (auto recorded = check_recorded(app, channel, resolved, install_path); !recorded)
        return recorded;
    if (auto idle = check_nothing_runs(app, channel); !idle)
        return idle;

    logger->warn("uninstall_channel: removing install directory — channel={}, path={}", channel,
                 install_path);
    // The folder as checked: its canonical form, removed beneath its canonical parent.
    if (auto removed =
            platform::remove_tree_beneath(resolved.parent_path(), resolved.filename().string());
        !removed)
        return std::unexpected(removal_stopped(app, channel, install_path, removed.error()));

    // The installation folder is gone by now but the state still lists it. If this fails, a
    // repeated call with the same path finds the folder missing and goes straight to clearing the
    // state.
    auto app_data = app.app_data_dir();
    if (!app_data)
        return std::unexpected("Cannot resolve app data dir: " + app_data.error());
    (void)platform::remove_tree_beneath(*app_data, "staging/" + std::string(channel));
    // The staging removal above has its result discarded on purpose, so leftover staging files do
    // not keep the session from being deleted or the state from being cleared.
    patcher::delete_download_session(*app_data, channel);

    if (auto cleared = clear_state(app, channel); !cleared)
        return cleared;
    logger->info("uninstall_channel: successfully uninstalled channel={}", channel);
    return {};
}

} // namespace vx::commands::fs
