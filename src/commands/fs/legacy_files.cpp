// Removal of the older files of an installation folder, by their fixed names, beneath the folder.
#include "commands/fs/legacy_files.h"

#include "commands/fs/fs_log.h"
#include "commands/fs/install_folders.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "platform/beneath.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"

#include <array>

namespace vx::commands::fs {

namespace {

// Deletes a fixed set of files from one installation folder. The page's path is converted,
// resolved and checked by check_install_folder before any file is touched, and each name is then
// removed beneath that resolved folder. Files are handled one by one: a failure is logged and
// listed, and the next name is still tried.
constexpr std::array<std::string_view, 6> kOlderFiles = {
    "KRUDProfCalc.dat", "settings.json",       "old_patch_009_Shader_01.pak",
    "DAZAvo_Setup.exe", "launcher_config.cfg", "launchersettings.cfg"};

} // namespace

std::expected<CleanupResult, std::string> cleanup_legacy_files(AppHandle &app,
                                                               std::string_view install_path) {
    auto given = page_path(install_path);
    if (!given)
        return std::unexpected(std::string(kNulPathText));
    // The folder as checked is the folder used: its canonical form.
    const auto folder = canonical_or_absolute(*given);
    // Needs the resolved folder, because the check compares canonical paths; the text from the
    // page only names the folder in messages.
    if (auto known = check_install_folder(app, folder, "clean up", install_path); !known)
        return std::unexpected(known.error());
    auto logger = log::get(kFsLogTarget);
    CleanupResult result;
    for (auto name : kOlderFiles) {
        auto outcome = platform::remove_file_beneath(folder, name);
        std::error_code error;
        // An Outside outcome arrives as a successful call, so it is turned into an error here;
        // otherwise it would be counted as removed.
        if (!outcome)
            error = outcome.error();
        else if (*outcome == platform::BeneathRemoval::Outside)
            error = platform::leaves_folder_error();
        // Absence can show up as an outcome or as an error, and neither is reported: with three
        // files deleted, one denied and two absent, the result holds three removed and one failed.
        if ((outcome && *outcome == platform::BeneathRemoval::Absent) ||
            (error && platform::is_not_found(error)))
            continue; // not there: nothing to do
        if (error) {
            logger->warn("cleanup_legacy_files: could not remove '{}': {}", name,
                         platform::os_error_text(error));
            result.failed.emplace_back(name);
        } else {
            logger->info("cleanup_legacy_files: removed '{}' from {}", name, install_path);
            result.removed.emplace_back(name);
        }
    }
    logger->info("cleanup_legacy_files: {} removed, {} failed in {}", result.removed.size(),
                 result.failed.size(), install_path);
    return result;
}

} // namespace vx::commands::fs
