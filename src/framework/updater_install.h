// Installing an update package over the launcher's folder: unpacked into a new folder beside it,
// checked, forced to disk and swapped in; the replaced folder stays beside it as "<folder>.old"
// for a rollback. Only a folder that holds nothing but what the launcher installed is replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::framework::updater {

// How the new folder takes the installed one's place, and the test hooks of an install.
struct SwapOptions {
    // The file system's one-step exchange of the two folders, where it has one. Otherwise the
    // installation folder stays where it is and its entries are replaced one rename at a time,
    // the executable last by a rename over it, so an executable is in place at every moment; an
    // install cut off part way is finished by recover_interrupted_install.
    bool allow_exchange = true;
    // Runs once the package is unpacked and checked, before the folder is checked again.
    std::function<void()> after_unpack = {};
    // Runs after each step of the entry-by-entry swap.
    std::function<void()> after_move = {};
};

// The checks an install makes before it writes anything: a swap cut off earlier is finished, and
// the installation folder and its rollback copy hold nothing but what the launcher installed.
// The self-update runs them before it downloads anything too.
std::expected<void, std::string> check_install_target(const std::filesystem::path &executable);

// Installs the package over the folder that holds `executable` and answers the path of the new
// executable (the same path). Nothing of the installation changes unless every step before the
// swap succeeded; nothing beside it that the launcher did not make is moved or removed.
std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive, const std::filesystem::path &executable,
                const SwapOptions &swap = {});

// Finishes what an install cut off part way left beside the installation folder: a new version
// part way through its entry-by-entry swap is moved in, and the replaced entries become the
// rollback copy; a folder left aside by the folder-moving swap of earlier builds is put back where
// the installation folder is missing, or becomes the rollback copy. Does nothing when nothing is
// left.
std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable);

} // namespace vx::framework::updater
