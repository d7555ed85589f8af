// What the launcher's self-update needs of the operating system: its own executable's path, an
// exchange of two folders, forcing a new folder's files to disk, and replacing the running
// process with a newly installed program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx::platform {

// The running program's executable, resolved (no links).
std::expected<std::filesystem::path, std::string> current_executable();

// Swaps two folders of one volume in a single step where the system can, so that `installed`
// never stands empty; otherwise by two renames, the first undone when the second fails.
std::expected<void, std::string> exchange_folders(const std::filesystem::path &fresh,
                                                  const std::filesystem::path &installed);

// Forces every file and folder under `folder` (links not followed) through to the disk;
// failures are ignored.
void sync_tree(const std::filesystem::path &folder);

// Replaces the running process with `program` (no arguments, the same environment): every
// descriptor but the standard streams is closed by the switch, signals start from their
// defaults. Returns only when the program could not be started, with the reason.
std::string replace_process(const std::filesystem::path &program);

} // namespace vx::platform
