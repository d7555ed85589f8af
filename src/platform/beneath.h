// Removing one file named by a relative path beneath a folder, without a link ever leading the
// removal out of that folder: each folder on the way is resolved beneath the root (through
// platform::RootFolder), and the entry at the end is removed itself (a link there is unlinked,
// never followed).
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vx::platform {

enum class BeneathRemoval {
    Removed,
    Absent,  // nothing there (or a link at the end that names nothing): nothing was touched
    Outside, // a folder on the way or a link at the end leads out of the root: nothing was touched
};

// `relative` uses "/" between folders and holds no ".." component (the caller has refused those).
// A folder at the end is not removed (the removal fails with "Is a directory"). Other failures
// (a loop of links, a refusal) come back as the system's error.
std::expected<BeneathRemoval, std::error_code>
remove_file_beneath(const std::filesystem::path &root, std::string_view relative);

} // namespace vx::platform
