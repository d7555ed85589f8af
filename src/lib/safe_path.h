// The one check every relative path from a manifest, a report or a plan passes before it is
// joined to an installation folder: joining an absolute path would silently replace the folder,
// and ".." would climb out of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// True for a path that stays inside the folder it is joined to: not empty, no NUL, no leading
// slash or backslash, no drive letter ("C:"), and no ".." component, with both "/" and "\"
// counting as separators.
bool is_safe_relative_path(std::string_view relative);

// The relative path with "\\" turned into "/" (the form a platform::RootFolder takes), or none
// when it fails the check.
std::optional<std::string> install_relative_path(std::string_view relative);

// `base` joined with `relative` (both separators taken as separators), or none when the relative
// path fails the check. Nothing is touched on disk.
std::optional<std::filesystem::path> join_install_path(const std::filesystem::path &base,
                                                       std::string_view relative);

} // namespace vx
