// XDG base-directory resolution of the per-user folders.
#include "platform/user_dirs.h"

#include <cstdlib>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace vx::platform {

// Works out the per-user folders from environment variables, with the password database as second
// source for the home folder. An empty variable counts as unset everywhere here, because each
// lookup goes through env_var. The folders are only named, not created, and user_dirs_under joins
// paths without reading the environment.
std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

namespace {

std::optional<std::filesystem::path> home_dir() {
    if (auto home = env_var("HOME")) return std::filesystem::path(*home);
    // getpwuid returns storage that a later call may overwrite, so the folder is copied into a
    // path at once.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg(const char* var, const std::optional<std::filesystem::path>& home,
                                         const char* fallback) {
    // A relative value is ignored, as the XDG rules ask: XDG_DATA_HOME=data with home /home/u
    // gives /home/u/.local/share. An absolute value needs no home folder at all.
    if (auto value = env_var(var); value && std::filesystem::path(*value).is_absolute())
        return std::filesystem::path(*value);
    if (!home) return std::nullopt;
    return *home / fallback;
}

} // namespace

std::expected<UserDirs, std::string> resolve_user_dirs(std::string_view identifier) {
    auto home = home_dir();
    auto data = xdg("XDG_DATA_HOME", home, ".local/share");
    if (!data) return std::unexpected(std::string("could not resolve the home folder"));
    UserDirs dirs;
    // Without a home folder, data can only have come from an absolute XDG_DATA_HOME, which then
    // stands in for home.
    dirs.home = home.value_or(*data);
    dirs.app_data = *data / identifier;
    dirs.app_local_data = *data / identifier;
    dirs.app_log = dirs.app_data / "logs";
    // Without a runtime folder the data folder stands in: a fixed name in the shared temporary
    // folder could be taken first by another user.
    if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute())
        dirs.runtime = std::filesystem::path(*runtime) / identifier;
    else
        dirs.runtime = dirs.app_data / "instance";
    return dirs;
}

std::optional<std::filesystem::path> roaming_data_dir() {
    if (auto appdata = env_var("APPDATA")) {
        // Invalid text ends the lookup; it does not fall through to the XDG folder.
        if (!g_utf8_validate(appdata->data(), static_cast<gssize>(appdata->size()), nullptr))
            return std::nullopt;
        return std::filesystem::path(*appdata);
    }
    return xdg("XDG_DATA_HOME", home_dir(), ".local/share");
}

UserDirs user_dirs_under(const std::filesystem::path& base, std::string_view identifier) {
    UserDirs dirs;
    dirs.home = base / "home";
    dirs.app_data = base / "data" / identifier;
    dirs.app_local_data = dirs.app_data;
    dirs.app_log = dirs.app_data / "logs";
    // A tree beside data, not the `instance` folder inside it that resolve_user_dirs falls back
    // to.
    dirs.runtime = base / "runtime" / identifier;
    return dirs;
}

} // namespace vx::platform
