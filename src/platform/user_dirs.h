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
    // per-user runtime folder (single-instance lock and socket): `$XDG_RUNTIME_DIR/<identifier>`,
    // else the data folder's `instance`
    std::filesystem::path runtime;
    std::filesystem::path home;           // the user's home folder
};

// Resolves the folders for an application identifier such as "com.vexmoor.launcher".
std::expected<UserDirs, std::string> resolve_user_dirs(std::string_view identifier);

// The same folders rooted under one base folder (tests, portable runs).
UserDirs user_dirs_under(const std::filesystem::path& base, std::string_view identifier);

// The per-user roaming data folder that is shared between applications (Windows' %APPDATA%):
// the value of APPDATA when that variable is set, else the XDG data home (~/.local/share by
// default). None when APPDATA is set but not valid UTF-8 text, or when no home folder resolves.
std::optional<std::filesystem::path> roaming_data_dir();

// Value of an environment variable, none when unset or empty.
std::optional<std::string> env_var(const char* name);

} // namespace vx::platform
