// Installing a verified update package over the launcher's folder: unpacked into a new folder
// beside it, checked, forced to disk, recorded in a journal and swapped in; the replaced folder
// stays beside it as "<folder>.old" for a rollback. Only a folder that holds nothing but what the
// launcher installed is replaced, and only an update the journal records is ever finished.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::framework::updater {

// How the new folder takes the installed one's place, and the test hooks of an install.
struct SwapOptions {
    // The file system's one-step exchange of the two folders, where it has one. Otherwise the
    // installation folder stays where it is and takes the new version one rename at a time
    // (updater_swap.h), so every entry both versions have is in place at every moment; an install
    // cut off part way is finished by recover_interrupted_install.
    bool allow_exchange = true;
    // Runs once the package is unpacked and checked, before the folder is checked again.
    std::function<void()> after_unpack = {};
    // Runs after each step of the swap: the exchange, or each step of the entry-by-entry swap.
    std::function<void()> after_move = {};
};

// The checks an install makes before it writes anything: an update the journal records as cut off
// is finished, and the installation folder and its rollback copy hold nothing but what the
// launcher installed.
// The self-update runs them before it downloads anything too.
std::expected<void, std::string> check_install_target(const std::filesystem::path &executable);

// Installs the package, whose signature the caller has verified, over the folder that holds
// `executable` and answers the path of the new executable (the same path). Nothing of the
// installation changes unless every step before the swap succeeded; nothing beside it that the
// launcher did not make is moved or removed.
std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive, const std::filesystem::path &executable,
                const SwapOptions &swap = {});

// Finishes the update that the journal beside the installation folder records as cut off: a new
// version cut off while it was unpacked is removed; one part way through its swap is moved in,
// from wherever it stopped, and the replaced version becomes the rollback copy. It moves nothing
// unless the new version is still what the update unpacked and every folder it moves holds
// nothing but what the launcher installed (else the error says why); anything else beside the
// installation named like the launcher's folders is left alone and logged. Does nothing when no
// update is recorded.
std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable);

} // namespace vx::framework::updater
