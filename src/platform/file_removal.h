// Removing whole folder trees beneath a folder for the clean-up commands: the way to the tree is
// resolved beneath that folder, a symbolic link is removed itself and never followed, the walk
// goes through descriptors so that a link or a mount swapped in meanwhile cannot lead it elsewhere,
// and it never enters another file system. Tests can make any removal fail on purpose (as a file
// held open by another program would on Windows) without relying on permissions.
#pragma once

#include "platform/test_seam.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::platform {

// What a removal left behind: the first entry it could not remove, and why; and how many entries
// it had removed before it stopped.
struct RemovalFailure {
    std::error_code error;
    std::filesystem::path path;
    std::size_t removed = 0;
};

// Removes the entry that `relative` names beneath `root` ("/" between folders, no ".."), with
// everything inside it. Every folder on the way is resolved beneath `root` (a link there that
// leads out is refused with `leaves_folder_error()` and nothing is removed); the entry itself, and
// every link inside it, is removed itself and not what it names. Nothing that lies on another
// file system than the entry itself (a mount, a bind mount of a folder or a file) is entered or
// removed: it stays with the folders that hold it, the rest is removed, and the first such entry
// is reported with `other_file_system_error()`. Any other failure stops the removal; whatever was
// removed before it stays removed.
std::expected<void, RemovalFailure> remove_tree_beneath(const std::filesystem::path &root,
                                                        std::string_view relative);

// The report of an entry left in place because it lies on another file system.
std::error_code other_file_system_error();

// The failure as messages show it: the system's description of the error, or for an entry left on
// another file system, its path and why it stays.
std::string removal_failure_text(const RemovalFailure &failure);

// Whether the removal stopped because the tree changed under it: a folder swapped for a link or a
// file, or an entry added to a folder after the folder was read.
bool changed_during_removal(const RemovalFailure &failure);

// Whether an error of a metadata query or a removal means that nothing is at the path (as opposed
// to a refusal, a loop of links or another failure).
bool is_not_found(const std::error_code &error);

// A test seam: while a ScopedRemovalFault lives, every removal of a file, link or folder (by
// delete_file, remove_tree_beneath and remove_file_beneath) first asks it; a non-empty error code
// makes that one removal fail with it and leaves the entry in place.
using RemovalFault = std::function<std::error_code(const std::filesystem::path &)>;

inline TestSeam<RemovalFault> &removal_fault_seam() {
    static TestSeam<RemovalFault> seam;
    return seam;
}

using ScopedRemovalFault = ScopedOverride<RemovalFault, &removal_fault_seam>;

// The injected failure for removing `path`, or an empty code (no seam set, or it lets it pass).
inline std::error_code injected_removal_fault(const std::filesystem::path &path) {
    auto fault = removal_fault_seam().get();
    return fault ? fault(path) : std::error_code{};
}

} // namespace vx::platform
