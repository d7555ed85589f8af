// The swap for file systems that cannot exchange two folders: the installation folder stays where
// it is and takes the new version one rename at a time, each file or link renamed over the one it
// replaces, so that every entry both versions have is in its old or its new form at every moment.
#pragma once

#include "framework/updater_journal.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vx::framework::updater {

struct InPlaceSwap {
    std::filesystem::path folder;   // the installation folder
    std::filesystem::path incoming; // the new version, whole, beside it
    std::filesystem::path outgoing; // the replaced version is kept here, beside it
    std::string executable_name;
    const Tree &files; // what the new version holds
    // The replaced version is whole in `outgoing` already (a swap that was cut off after that).
    bool copied = false;
    // Records that the replaced version is whole in `outgoing`, before the installation changes.
    std::function<std::expected<void, std::string>()> mark_copied;
    // Runs after each step.
    std::function<void()> after_step;
};

struct SwapFailure {
    std::string message;
    bool started = false; // the installation folder had changed
};

// Runs the swap from wherever it stopped. First the installed version is copied whole into
// `outgoing` (a second link to each file where the file system has them); then each entry of the
// new version moves in, a folder the installation lacks in one rename and one it has entry by
// entry, and an entry of another kind in place of the installed one; then what the new version no
// longer has is removed, the list and last the executable are renamed over the installed ones,
// and `incoming`, empty, is removed. Only where an entry changes kind is it missing for a step.
std::expected<void, SwapFailure> swap_in_place(const InPlaceSwap &swap);

} // namespace vx::framework::updater
