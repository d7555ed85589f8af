// What the launcher's self-update needs of the operating system: its own executable's path, an
// exchange of two folders, a new folder of a unique name, forcing its files to disk, and replacing
// the running process with a newly installed program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx::platform {

// The running program's executable, resolved (no links).
std::expected<std::filesystem::path, std::string> current_executable();

// Swaps two folders of one volume in a single step. Answers false, with nothing changed, where the
// file system has no such exchange (the caller then moves them one after the other).
std::expected<bool, std::string> exchange_folders(const std::filesystem::path &a,
                                                  const std::filesystem::path &b);

// Creates a new folder whose name is `prefix`'s last part followed by six random characters, in
// `prefix`'s folder; answers its path.
std::expected<std::filesystem::path, std::string>
create_unique_folder(const std::filesystem::path &prefix);

// Forces every file and folder under `folder` (links not followed) through to the disk. A file
// that cannot be opened or synced is an error naming it.
std::expected<void, std::string> sync_tree(const std::filesystem::path &folder);

// Replaces the running process with `program` (no arguments, the same environment): every
// descriptor but the standard streams is closed by the switch, signals start from their
// defaults. Returns only when the program could not be started, with the reason.
std::string replace_process(const std::filesystem::path &program);

} // namespace vx::platform
