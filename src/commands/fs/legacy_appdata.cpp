// Legacy application data: the scan by fixed names and the clean-up that spares installations.
#include "commands/fs/legacy_appdata.h"

#include "commands/fs/fs_log.h"
#include "commands/fs/install_folders.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "state/stable_store.h"

#include <array>
#include <optional>

namespace vx::commands::fs {

namespace {

namespace stdfs = std::filesystem;

// Lists and removes what older launchers left in the stable data folder. scan_legacy_appdata
// matches the folder's direct entries against the fixed names, and inspect_legacy_appdata wraps
// that list for display. cleanup_legacy_appdata runs the scan again itself, asks reason_to_keep
// about each folder and removes what may go. A spared or undeletable item is put in the failed
// list and the run goes on.
constexpr std::array<std::string_view, 5> kLeftoverFolders = {"tc", "dev", "live", "login",
                                                              "launcher"};
constexpr std::string_view kLeftoverFile = "crashlog.txt";
// Tested before the leftover names, so a name in this list stays hidden even if it is also added
// to one of the others.
constexpr std::array<std::string_view, 3> kNeverListed = {
    "launcher-state.json", "launcher-auth.json", "launcher-write-probe.tmp"};

bool is_one_of(std::string_view name, auto const &names) {
    for (auto n : names)
        if (text::iequals_ascii(name, n))
            return true;
    return false;
}

// Why a leftover folder must stay, or none when it may go.
std::optional<std::string>
reason_to_keep(const stdfs::path &folder,
               const std::expected<std::vector<stdfs::path>, std::string> &installs) {
    // Tested before the recorded folders, so an unrecorded game is spared as well.
    if (platform::file_metadata(folder / "DAZAvo.exe"))
        return "it holds a game installation (DAZAvo.exe)";
    // Without the recorded list no overlap can be ruled out, so every folder that gets this far
    // stays.
    if (!installs)
        return "the recorded installation folders cannot be read: " + installs.error();
    auto resolved = canonical_or_absolute(folder);
    // Both directions count: for the leftover /d/live, an installation at /d/live/game would be
    // deleted with it, and one at /d would lose a part of itself.
    for (const auto &install : *installs)
        if (lies_within(resolved, install) || lies_within(install, resolved))
            return "it is, contains or lies inside the installation folder " + install.string();
    return std::nullopt;
}

} // namespace

std::vector<LegacyAppDataItem> scan_legacy_appdata() {
    std::vector<LegacyAppDataItem> items;
    auto folder = state::stable_data_dir();
    if (!folder || !platform::file_metadata(*folder))
        return items;
    std::error_code ec;
    stdfs::directory_iterator it(*folder, ec);
    if (ec)
        return items;
    // A read error midway ends the walk, and the items found until then are still returned.
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        if (!utf8::is_valid(name) || is_one_of(name, kNeverListed))
            continue;
        auto metadata = platform::file_metadata(it->path());
        if (!metadata)
            continue;
        // Name and type must both fit: "Live" is listed as a folder whatever its case, but a
        // regular file of that name is not.
        if (metadata->is_directory && is_one_of(name, kLeftoverFolders))
            items.push_back({name, "dir", it->path().string()});
        else if (metadata->is_regular && text::iequals_ascii(name, kLeftoverFile))
            items.push_back({name, "file", it->path().string()});
    }
    return items;
}

LegacyAppDataReport inspect_legacy_appdata() {
    auto items = scan_legacy_appdata();
    // Taken before the move: the braces below are evaluated left to right, so asking the list
    // there would see it already moved from.
    const bool present = !items.empty();
    return {std::move(items), present};
}

std::expected<CleanupResult, std::string> cleanup_legacy_appdata(AppHandle &app) {
    auto folder = state::stable_data_dir();
    if (!folder)
        return std::unexpected("APPDATA environment variable not set");
    CleanupResult result;
    // A missing folder is a success with two empty lists.
    if (!platform::file_metadata(*folder))
        return result;

    auto logger = log::get(kFsLogTarget);
    auto items = scan_legacy_appdata();
    // Unset until the first folder needs it, then read once and kept, error included. A run that
    // finds only the crash log never loads the state.
    std::optional<std::expected<std::vector<stdfs::path>, std::string>> installs;
    for (const auto &item : items) {
        std::string failure;
        if (item.kind == "dir") {
            if (!installs)
                installs = recorded_install_folders(app);
            if (auto reason = reason_to_keep(item.path, *installs))
                failure = *reason;
            else if (auto removed = platform::remove_tree_beneath(*folder, item.name); !removed)
                failure = platform::removal_failure_text(removed.error());
        } else if (auto error = platform::delete_file(item.path)) {
            failure = platform::os_error_text(error);
        }
        // An empty text stands for success, so each branch above must set one when it spares or
        // fails to remove an item.
        if (failure.empty()) {
            logger->info("cleanup_legacy_appdata: removed {} ({})", item.name, item.kind);
            result.removed.push_back(item.name);
        } else {
            logger->warn("cleanup_legacy_appdata: failed to remove {} ({}): {}", item.name,
                         item.kind, failure);
            result.failed.push_back(item.name);
        }
    }
    logger->info("cleanup_legacy_appdata: {} removed, {} failed", result.removed.size(),
                 result.failed.size());
    return result;
}

} // namespace vx::commands::fs
