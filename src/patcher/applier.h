// Removal of the files a new release no longer lists. A file that cannot be deleted does not stop
// the patch: it comes back as a FILE_LOCKED record for the page.
#pragma once

#include "patcher/patch_error.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx::patcher {

// Deletes each listed file (relative paths with forward slashes) from `install_dir`, in order.
// Paths that would leave the folder and files already gone are skipped silently; folders are
// never deleted. Answers one record per file that could not be deleted, in list order.
std::vector<PatchError> remove_listed_files(const std::filesystem::path &install_dir,
                                            const std::vector<std::string> &relative_paths);

} // namespace vx::patcher
