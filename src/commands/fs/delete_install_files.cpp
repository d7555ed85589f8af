// Deleting picked files beneath an installation folder through the platform's beneath-removal.
#include "commands/fs/delete_install_files.h"

#include "commands/fs/fs_log.h"
#include "commands/fs/install_extras.h"
#include "commands/fs/install_folders.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/beneath.h"
#include "platform/file_access.h"
#include "platform/os_error.h"

namespace vx::commands::fs {

namespace {

// Removes a list of files from one installation folder and sorts them into removed and failed. The
// folder is checked first, in the order path, existence, kind, then known installation, and a
// failure there ends the command before anything is deleted. After that the entries are handled
// one by one: a text check refuses suspicious forms, then the platform call decides whether the
// entry lies beneath the folder. A bad entry is recorded and the loop goes on.
bool is_drive_absolute(std::string_view entry) {
    return entry.size() >= 3 &&
           ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')) &&
           entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/');
}

} // namespace

bool is_unsafe_entry(std::string_view entry) {
    // ".." is looked for anywhere in the text, not only as a path part, so "a..b.txt" is refused
    // just like "../b.txt".
    return entry.find('\0') != std::string_view::npos || is_drive_absolute(entry) ||
           entry.find("..") != std::string_view::npos || entry.starts_with('/') ||
           entry.starts_with('\\');
}

std::expected<CleanupResult, std::string>
delete_install_files(AppHandle &app, std::string_view install_path,
                     const std::vector<std::string> &files) {
    auto root_text = std::string(text::trim(install_path));
    auto root = page_path(root_text);
    if (!root)
        return std::unexpected(std::string(kNulPathText));
    auto metadata = platform::file_metadata(*root);
    if (!metadata)
        return std::unexpected("Install path does not exist: " + text::path_excerpt(root_text));
    if (!metadata->is_directory)
        return std::unexpected("Install path is not a folder: " + text::path_excerpt(root_text));
    // The folder as checked is the folder used: its canonical form.
    const auto folder = canonical_or_absolute(*root);
    // Must come before the loop: it is what limits deletion to folders the launcher knows as
    // installations.
    if (auto known = check_install_folder(app, folder, "delete files in", root_text); !known)
        return std::unexpected(known.error());

    auto logger = log::get(kFsLogTarget);
    CleanupResult result;
    for (const auto &file : files) {
        auto entry = std::string(text::trim(file));
        // Blank entries go into neither list, so the two counts can add up to less than the number
        // of files given. For " a.txt ", "" and "../b", "../b" fails, "a.txt" is tried and the
        // blank leaves no trace.
        if (entry.empty())
            continue;
        if (is_unsafe_entry(entry)) {
            logger->warn("delete_install_files: rejecting unsafe path '{}'", entry);
            result.failed.push_back(entry);
            continue;
        }
        // Backslashes become slashes only for the call; the lists keep the trimmed text as the
        // caller wrote it.
        auto outcome = platform::remove_file_beneath(folder, normalize_slashes(entry));
        if (!outcome) {
            logger->warn("delete_install_files: failed to remove '{}': {}", entry,
                         platform::os_error_text(outcome.error()));
            result.failed.push_back(entry);
            continue;
        }
        switch (*outcome) {
        case platform::BeneathRemoval::Outside:
            logger->warn("delete_install_files: rejecting '{}' — resolves outside install root",
                         entry);
            result.failed.push_back(entry);
            break;
        case platform::BeneathRemoval::Absent:
            logger->debug("delete_install_files: '{}' already absent", entry);
            // A file that is already missing counts as removed, since the wanted end state is
            // reached.
            result.removed.push_back(entry);
            break;
        case platform::BeneathRemoval::Removed:
            logger->info("delete_install_files: removed '{}'", entry);
            result.removed.push_back(entry);
            break;
        }
    }
    logger->info("delete_install_files: {} removed, {} failed in {}", result.removed.size(),
                 result.failed.size(), root_text);
    return result;
}

} // namespace vx::commands::fs
