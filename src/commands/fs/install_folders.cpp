// Which folders count as installations for the removal commands, compared in canonical form.
#include "commands/fs/install_folders.h"

#include "commands/fs/legacy_installs.h"
#include "commands/page_path.h"
#include "lib/text.h"
#include "state/stable_store.h"
#include "state/state_store.h"

#include <algorithm>
#include <fmt/format.h>

namespace vx::commands::fs {

namespace {

namespace stdfs = std::filesystem;

// Decides which folders the removal commands may act on. check_install_folder first asks
// protected_folder_refusal, which tests the folder against the list built here, then looks for it
// among the recorded installations, and last among those that find_legacy_installs reports. The
// lists are passed through canonical_or_absolute before the comparison, so the caller must hand in
// its folder in that same form or an equal folder will not match.
std::vector<stdfs::path> protected_folders(AppHandle &app) {
    std::vector<stdfs::path> folders{stdfs::path("/")};
    for (const auto &dir :
         {app.home_dir(), app.app_data_dir(), app.app_local_data_dir(), app.app_log_dir()})
        if (dir)
            folders.push_back(*dir);
    if (auto stable = state::stable_data_dir())
        folders.push_back(*stable);
    for (auto &folder : folders)
        folder = canonical_or_absolute(folder);
    return folders;
}

// Searches with logging off, so that a mere check does not write detect_legacy_installs lines to
// the log.
bool is_detected(const stdfs::path &folder) {
    auto installs = find_legacy_installs(false);
    return std::any_of(installs.begin(), installs.end(), [&](const LegacyInstall &install) {
        auto source = page_path(install.source_path);
        return source && canonical_or_absolute(*source) == folder;
    });
}

} // namespace

std::expected<std::vector<stdfs::path>, std::string> recorded_install_folders(AppHandle &app) {
    auto state = state::load_local_state(app);
    if (!state)
        return std::unexpected(state.error());
    std::vector<stdfs::path> installs;
    // Entries that page_path rejects or that are empty are skipped, so the result can be shorter
    // than the state's list.
    for (const auto &[channel, folder] : state->install_paths)
        if (auto path = page_path(folder); path && !path->empty())
            installs.push_back(canonical_or_absolute(*path));
    return installs;
}

std::optional<std::string> protected_folder_refusal(AppHandle &app, const stdfs::path &folder,
                                                    std::string_view action,
                                                    std::string_view shown) {
    // The test asks whether the kept folder lies in the given one, not the reverse: with the home
    // folder /home/u, "/home" is refused, while "/home/u/games/a" passes.
    for (const auto &kept : protected_folders(app))
        if (lies_within(kept, folder))
            return fmt::format("Refusing to {} {}: it is or contains a system, home or launcher "
                               "data folder ({})",
                               action, text::path_excerpt(shown), kept.string());
    return std::nullopt;
}

std::expected<void, std::string> check_install_folder(AppHandle &app, const stdfs::path &folder,
                                                      std::string_view action,
                                                      std::string_view shown) {
    if (auto refusal = protected_folder_refusal(app, folder, action, shown))
        return std::unexpected(*refusal);
    // An unreadable state does not end the check here: a detected folder can still pass, and the
    // read error is returned only when detection finds no match either.
    auto recorded = recorded_install_folders(app);
    if (recorded && std::find(recorded->begin(), recorded->end(), folder) != recorded->end())
        return {};
    if (is_detected(folder))
        return {};
    if (!recorded)
        return std::unexpected(recorded.error());
    return std::unexpected(fmt::format("Refusing to {} {}: it is neither a recorded installation "
                                       "folder nor one found from an older launcher",
                                       action, text::path_excerpt(shown)));
}

} // namespace vx::commands::fs
