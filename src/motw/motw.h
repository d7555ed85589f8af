// Removal of the mark a system puts on files downloaded from the internet ("unblocking"): for one
// downloaded file, and for every file of an installation folder before a game start.
#pragma once

#include "platform/root_folder.h"
#include <cstdint>

#include <filesystem>
#include <string_view>

namespace vx::motw {

// Removes the mark of one file; true when a mark was removed. Never fails towards the caller.
bool strip_zone_identifier(const std::filesystem::path &file);

// The same for a file named beneath a root folder (a download put in place).
bool strip_zone_identifier(const platform::RootFolder &root, std::string_view relative);

// Walks `dir` depth first without following links (links to files or folders are neither counted
// nor entered, and no folder is entered twice, so the walk ends whatever the folder holds) and
// strips every regular file, counting files seen and files unblocked.
void strip_zone_identifiers_recursive(const std::filesystem::path &dir, std::uint64_t &visited,
                                      std::uint64_t &unblocked);

// Strips every file under `dir` and logs the counts; a folder that cannot be reached is left
// alone without a word.
void unblock_dir_recursive(const std::filesystem::path &dir);

} // namespace vx::motw
