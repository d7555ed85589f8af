// Per-user folders of the launcher. On Windows these are the roaming/local application data and
// log folders; the POSIX implementation follows the XDG base directories.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

struct UserDirs {
    std::filesystem::path app_data;       // per-user application data (store, sessions, staging)
    std::filesystem::path app_local_data; // per-user local data
    std::filesystem::path app_log;        // the log folder
    std::filesystem::path runtime;        // per-user runtime folder (single-instance lock/socket)
    std::filesystem::path home;           // the user's home folder
};

// Resolves the folders for an application identifier such as "com.vexmoor.launcher".
std::expected<UserDirs, std::string> resolve_user_dirs(std::string_view identifier);

// The same folders rooted under one base folder (tests, portable runs).
UserDirs user_dirs_under(const std::filesystem::path& base, std::string_view identifier);

// Value of an environment variable, none when unset or empty.
std::optional<std::string> env_var(const char* name);

} // namespace vx::platform
