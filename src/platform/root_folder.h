// Files named by a relative path inside a root folder (an installation), resolved so that the path
// can never leave the folder: an absolute path, a ".." that climbs above the root, and a symbolic
// link whose target is absolute or climbs out are all refused with `leaves_folder_error()`, the
// same refusal whatever the kernel offers. Links that stay inside are followed, except that a
// remove or a rename acts on the last component itself (a link is removed, not its target).
#pragma once

#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/test_seam.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::platform {

// The refusal of a path that would leave its root folder ("path leads outside its folder").
std::error_code leaves_folder_error();
bool leaves_folder(const std::error_code &error);

// An open root folder. Relative paths use "/" between components; "." components are ignored.
// The root itself is opened once, with links in its own path followed: the folder the caller
// names is the boundary. Movable, not copyable; closed when destroyed.
class RootFolder {
public:
    // Fails when the folder cannot be opened, is no folder, or its path holds a NUL character.
    static std::expected<RootFolder, std::error_code> open(const std::filesystem::path &folder);

    RootFolder(RootFolder &&other) noexcept;
    RootFolder &operator=(RootFolder &&other) noexcept;
    RootFolder(const RootFolder &) = delete;
    RootFolder &operator=(const RootFolder &) = delete;
    ~RootFolder();

    // The folder as it was named, and a relative path joined to it (for messages).
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path full_path(std::string_view relative) const;

    // What the relative path names, links inside followed.
    std::expected<FileMetadata, std::error_code> metadata(std::string_view relative) const;
    // What the last component itself is: a link there is described, not followed.
    std::expected<FileMetadata, std::error_code> entry_metadata(std::string_view relative) const;
    // A file opened for reading.
    std::expected<ReadOnlyFile, std::error_code> open_read(std::string_view relative) const;
    // A file created, or truncated when it exists, for writing.
    std::expected<OutputFile, std::error_code> create_output(std::string_view relative) const;
    // Creates the folder and every missing folder above it; folders that exist are no error.
    std::error_code create_folders(std::string_view relative) const;
    // Deletes one file (a link itself); a folder is refused.
    std::error_code remove_file(std::string_view relative) const;
    // Renames one entry to another inside the root, replacing a file at `to`.
    std::error_code rename(std::string_view from, std::string_view to) const;

    // Every regular file below the root, depth first, as a relative path. Links are neither
    // followed nor reported, and a folder reached a second time (a mount of one of its own
    // parents) is not entered again, so a walk always ends. A folder that cannot be listed is
    // handed to `on_unlisted` (its relative path, "" for the root) and skipped.
    void walk_regular_files(
        const std::function<void(const std::string &relative)> &on_file,
        const std::function<void(const std::string &relative, std::error_code)> &on_unlisted) const;

private:
    friend struct RootFolderAccess; // the platform layer's own operations beneath a root
    RootFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// How relative paths are resolved: by the kernel where it can confine a lookup to a folder
// (Linux openat2 with RESOLVE_BENEATH), else by walking them one component at a time. Tests pin
// the walk to exercise it on a kernel that has both.
enum class BeneathResolution { Automatic, Walk };
TestSeam<BeneathResolution> &beneath_resolution_seam();
using ScopedBeneathResolution = ScopedOverride<BeneathResolution, &beneath_resolution_seam>;

} // namespace vx::platform
