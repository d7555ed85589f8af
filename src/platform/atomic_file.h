// Whole-file replacement that never leaves a half-written file behind: the bytes go to a
// temporary file in the target's folder, which is flushed to disk and then renamed over the target.
#pragma once

#include "platform/file_io.h"
#include "platform/os_error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::platform {

// Creates `dir` and any missing parents, each new folder with `mode`; folders that already exist
// are left as they are. Fails when a component exists and is not a folder.
std::expected<void, std::string> create_dirs(const std::filesystem::path& dir,
                                             unsigned mode = kPrivateDirMode);

// Creates the one folder `dir` with `mode` (its parent must exist); a folder that already exists
// is left as it is. Fails when something else has that name.
std::expected<void, std::string> create_dir(const std::filesystem::path &dir,
                                            unsigned mode = kPrivateDirMode);

// One replacement in progress. Nothing is visible at the target until commit(); a replacement
// dropped without commit removes its temporary file. A process that dies before commit leaves the
// target as it was (and at worst a stray temporary file beside it).
class AtomicFile {
public:
    // Opens a new temporary file beside `target` with `mode`; the folder must exist.
    static std::expected<AtomicFile, std::string> create(const std::filesystem::path& target,
                                                         unsigned mode = kPrivateFileMode);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    std::expected<void, std::string> write(std::string_view bytes);
    // Flushes the bytes to disk and renames the temporary file over the target.
    std::expected<void, std::string> commit();

    const std::filesystem::path& temp_path() const { return temp_; }

private:
    AtomicFile(int fd, std::filesystem::path target, std::filesystem::path temp);
    void discard();

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

// Replaces `path` with `bytes` through an AtomicFile. The folder must exist.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   unsigned mode = kPrivateFileMode);

// Replaces the content of a file that the player may own: a symbolic link stays and the file it
// names is replaced; an existing file keeps its permission bits, a new one gets 0644.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::string_view bytes);

} // namespace vx::platform
