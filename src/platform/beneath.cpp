// Removal beneath a folder, the same on every platform: built on RootFolder, which resolves every
// folder on the way beneath the root (the kernel's confined lookup, or a walk of its own).
#include "platform/beneath.h"

#include "platform/file_removal.h"
#include "platform/relative_path.h"
#include "platform/root_folder.h"

#include <string>

namespace vx::platform {

namespace {

// How a failed lookup reads: leading out, nothing there, or a failure of its own.
std::expected<BeneathRemoval, std::error_code> classify(const std::error_code &error) {
    if (leaves_folder(error))
        return BeneathRemoval::Outside;
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return BeneathRemoval::Absent;
    return std::unexpected(error);
}

} // namespace

std::expected<BeneathRemoval, std::error_code>
remove_file_beneath(const std::filesystem::path &root, std::string_view relative) {
    std::string whole; // the path without "." and empty components
    for (const auto &part : relative_components(relative))
        whole += (whole.empty() ? "" : "/") + part;
    if (whole.empty())
        return std::unexpected(std::make_error_code(std::errc::is_a_directory)); // the root
    auto folder = RootFolder::open(root);
    if (!folder)
        return std::unexpected(folder.error());

    auto entry = folder->entry_metadata(whole);
    if (!entry)
        return classify(entry.error());
    // A link at the end is removed itself, but only when what it names lies inside.
    if (entry->is_link) {
        if (auto target = folder->metadata(whole); !target)
            return classify(target.error());
    }
    if (auto fault = injected_removal_fault(root / whole))
        return std::unexpected(fault);
    if (auto error = folder->remove_file(whole))
        return std::unexpected(error);
    return BeneathRemoval::Removed;
}

} // namespace vx::platform
