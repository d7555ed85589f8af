// Installing an update package over the launcher's folder: unpacked into a new folder beside it,
// checked, forced to disk and swapped in; the replaced folder stays beside it as "<folder>.old"
// for a rollback. Only a folder that holds nothing but what the launcher installed is replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::framework::updater {

// How the new folder takes the installed one's place.
struct SwapOptions {
    // The file system's one-step exchange, where it has one. Otherwise the installed folder is
    // moved aside (".<folder>.aside") and the new one moved in: two renames a crash can come
    // between, which recover_interrupted_install repairs.
    bool allow_exchange = true;
    // Runs while the installed folder is aside, before the new one moves in.
    std::function<void()> while_aside = {};
};

// Installs the package over the folder that holds `executable` and answers the path of the new
// executable (the same path). Nothing of the installation changes unless every step before the
// swap succeeded; nothing beside it that the launcher did not make is moved or removed.
std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive, const std::filesystem::path &executable,
                const SwapOptions &swap = {});

// Repairs what an install stopped between its two renames left: a folder still aside is put back
// where the installation folder is missing, and becomes the rollback copy where the new folder is
// in place. Does nothing when no folder is aside.
std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable);

} // namespace vx::framework::updater
