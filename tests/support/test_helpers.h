// Helpers several test files share. Each is defined once here: test files of one folder are
// compiled together in one unity source, where two definitions of one name would clash.
#pragma once

#include "lib/dispatch/dispatcher.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The error text of a refused command; a reply that is not an error fails the test (and gives "").
std::string error_text(const vx::dispatch::Reply &reply);

// The permission bits of `path`, 0 when it cannot be looked at.
unsigned mode_of(const std::filesystem::path &path);

// The names of the entries of `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path &dir);

// Every entry under `folder` by its relative path, with its bytes ("<dir>" for a folder, "-> target"
// for a link), to show that nothing was touched; empty when there is no such folder.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path &folder);

// Log targets the tests look at.
inline constexpr std::string_view kPatchLog = "vx_launcher_lib::commands::patch";
inline constexpr std::string_view kFsLog = "vx_launcher_lib::commands::fs";
inline constexpr const char *kCommandTarget = "vx_launcher_lib::commands::launch";
inline constexpr const char *kProcessTarget = "vx_launcher_lib::launcher::process";
