// Removing dropped files.
#include "patcher/applier.h"

#include "lib/logging.h"
#include "patcher/safe_path.h"
#include "platform/file_access.h"
#include "platform/os_error.h"

namespace vx::patcher {

std::vector<PatchError> remove_listed_files(const std::filesystem::path &install_dir,
                                            const std::vector<std::string> &relative_paths) {
    std::vector<PatchError> failures;
    for (const auto &relative : relative_paths) {
        auto full = join_install_path(install_dir, relative);
        if (!full)
            continue;
        if (!platform::file_metadata(*full))
            continue;
        if (auto error = platform::delete_file(*full)) {
            auto reason = platform::os_error_text(error);
            log::get("vx_launcher_lib::patcher::applier")
                ->warn("Failed to remove {}: {}", full->string(), reason);
            failures.push_back({PatchErrorCode::FileLocked, "A game file is in use",
                                "Path: " + full->string(), true});
        }
    }
    return failures;
}

} // namespace vx::patcher
