// The list of what the self-update installed in the launcher's folder, kept in that folder. An
// update may replace the folder only when everything in it is on the list, so a launcher started
// from a shared folder (Downloads, a bin folder) never moves the player's own files.
#pragma once

#include "platform/file_removal.h"

#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vx::framework::updater {

// The list's file name inside the installed folder; a package may not hold an entry of that name.
inline constexpr std::string_view kInstallListName = ".vx-installed-files.json";

// Writes the list of `names` (relative, "/"-separated) into `folder` and forces it to disk.
std::expected<void, std::string> write_install_list(const std::filesystem::path &folder,
                                                    const std::set<std::string> &names);

// What the launcher installed in `folder` by its list, names relative and "/"-separated; a folder
// without a list holds only the executable, `executable_name`. The error says why the list cannot
// be read.
std::expected<std::set<std::string>, std::string>
installed_names(const std::filesystem::path &folder, std::string_view executable_name);

// Succeeds when `folder` holds nothing but what its list names. A folder without a list (a
// launcher placed by hand) may hold only the launcher's executable, `executable_name`. The error
// names what the launcher did not install ("{folder} holds a, b and more, which the launcher
// did not install"), or why the folder or its list cannot be read.
std::expected<void, std::string> check_only_installed_files(const std::filesystem::path &folder,
                                                            std::string_view executable_name);

// Succeeds when `folder` holds nothing but `names` (and a list of installed files); the error as
// check_only_installed_files gives it.
std::expected<void, std::string> check_holds_only(const std::filesystem::path &folder,
                                                  const std::set<std::string> &names);

// Removes the folder `name` of `parent` that holds nothing but what the launcher installed, its
// list last: a removal cut off at any point leaves a folder that still passes
// check_only_installed_files, whatever order the file system lists its entries in, so that a later
// removal finishes it. Links are removed, never followed; nothing on another file system is
// entered.
std::expected<void, platform::RemovalFailure>
remove_installed_folder(const std::filesystem::path &parent, const std::string &name);

} // namespace vx::framework::updater
