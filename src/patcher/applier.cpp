// Removing dropped files.
#include "patcher/applier.h"

#include "lib/logging.h"
#include "lib/safe_path.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"

namespace vx::patcher {

std::vector<PatchError> remove_listed_files(const std::filesystem::path &install_dir,
                                            const std::vector<std::string> &relative_paths) {
    std::vector<PatchError> failures;
    // Every path is resolved beneath the folder: a link leading out names no file of it.
    auto root = platform::RootFolder::open(install_dir);
    if (!root)
        return failures; // no folder: no file's metadata can be read
    for (const auto &listed : relative_paths) {
        auto relative = install_relative_path(listed);
        // A link is removed itself, wherever it points.
        if (!relative || !root->entry_metadata(*relative))
            continue;
        if (auto error = root->remove_file(*relative)) {
            auto full = root->full_path(*relative).string();
            log::get("vx_launcher_lib::patcher::applier")
                ->warn("Failed to remove {}: {}", full, platform::os_error_text(error));
            failures.push_back(
                {PatchErrorCode::FileLocked, "A game file is in use", "Path: " + full, true});
        }
    }
    return failures;
}

} // namespace vx::patcher
