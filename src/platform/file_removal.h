// Removing files and whole folders for the clean-up commands: a symbolic link is removed itself
// and never followed, folders are walked through descriptors so that a link swapped in during the
// walk cannot lead the removal elsewhere, and tests can make any removal fail on purpose (as a
// file held open by another program would on Windows) without relying on permissions.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace vx::platform {

// Removes `path` with everything inside it. A link is removed itself, not what it names. Stops at
// the first failure; whatever was removed before it stays removed.
std::error_code remove_tree(const std::filesystem::path &path);

// Whether an error of a metadata query or a removal means that nothing is at the path (as opposed
// to a refusal, a loop of links or another failure).
bool is_not_found(const std::error_code &error);

// A test seam: while a ScopedRemovalFault lives, every removal of a file, link or folder (by
// delete_file, remove_tree and remove_file_beneath) first asks it; a non-empty error code makes
// that one removal fail with it and leaves the entry in place.
using RemovalFault = std::function<std::error_code(const std::filesystem::path &)>;

class ScopedRemovalFault {
public:
    explicit ScopedRemovalFault(RemovalFault fault);
    ~ScopedRemovalFault();
    ScopedRemovalFault(const ScopedRemovalFault &) = delete;
    ScopedRemovalFault &operator=(const ScopedRemovalFault &) = delete;
};

// The injected failure for removing `path`, or an empty code (no seam set, or it lets it pass).
std::error_code injected_removal_fault(const std::filesystem::path &path);

} // namespace vx::platform
