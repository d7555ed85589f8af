// Mark-of-the-Web removal over the platform's zone mark.
#include "motw/motw.h"

#include "lib/logging.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"
#include "platform/zone_mark.h"

namespace vx::motw {

namespace {

// Removes zone marks from one file or from a whole folder tree and logs what was done. Both folder
// functions open a RootFolder and pass it to strip_below, which walks the regular files by
// relative path and hands each to the root-based strip_zone_identifier. Folder errors end in the
// log at most; the callers get no status back.
auto logger() {
    return log::get("vx_launcher_lib::motw");
}

} // namespace

bool strip_zone_identifier(const std::filesystem::path &file) {
    if (!platform::remove_zone_mark(file))
        return false;
    logger()->debug("Stripped Zone.Identifier from {}", file.string());
    return true;
}

bool strip_zone_identifier(const platform::RootFolder &root, std::string_view relative) {
    if (!platform::remove_zone_mark(root, relative))
        return false;
    logger()->debug("Stripped Zone.Identifier from {}", root.full_path(relative).string());
    return true;
}

namespace {

void strip_below(const platform::RootFolder &root, std::uint64_t &visited,
                 std::uint64_t &unblocked) {
    root.walk_regular_files(
        [&](const std::string &relative) {
            // Counted before the removal is tried, so visited includes files that bore no mark.
            ++visited;
            if (strip_zone_identifier(root, relative))
                ++unblocked;
        },
        [&](const std::string &relative, std::error_code error) {
            // An empty relative path stands for the root folder itself.
            auto folder = relative.empty() ? root.path() : root.full_path(relative);
            logger()->debug("read_dir({}) failed: {}", folder.string(),
                            platform::os_error_text(error));
        });
}

} // namespace

void strip_zone_identifiers_recursive(const std::filesystem::path &dir, std::uint64_t &visited,
                                      std::uint64_t &unblocked) {
    auto root = platform::RootFolder::open(dir);
    if (!root) {
        logger()->debug("read_dir({}) failed: {}", dir.string(),
                        platform::os_error_text(root.error()));
        return;
    }
    // Both counters are only added to, so a caller can sum several folders in the same pair and
    // must set them to a start value first.
    strip_below(*root, visited, unblocked);
}

void unblock_dir_recursive(const std::filesystem::path &dir) {
    auto root = platform::RootFolder::open(dir);
    if (!root)
        return;
    std::uint64_t visited = 0;
    std::uint64_t unblocked = 0;
    strip_below(*root, visited, unblocked);
    logger()->info("unblock_dir_recursive({}): visited {} files, unblocked {}", dir.string(),
                   visited, unblocked);
}

} // namespace vx::motw
