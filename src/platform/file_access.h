// Files as the launcher reads and removes them: a read-only handle that lets other programs keep
// reading, writing and deleting the file, metadata, and a delete that removes files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace vx::platform {

class ReadOnlyFile {
public:
    static std::expected<ReadOnlyFile, std::error_code> open(const std::filesystem::path &path);

    ReadOnlyFile(ReadOnlyFile &&other) noexcept;
    ReadOnlyFile &operator=(ReadOnlyFile &&other) noexcept;
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    ~ReadOnlyFile();

    // Reads up to buffer.size() bytes; 0 at the end of the file.
    std::expected<std::size_t, std::error_code> read(std::span<std::byte> buffer);

private:
    friend class RootFolder;
    explicit ReadOnlyFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct FileMetadata {
    bool is_regular = false;
    bool is_directory = false;
    std::uint64_t size = 0; // the size the system reports, for a folder too
    bool is_link = false;   // only where a link is described rather than followed
};

// The metadata of what `path` names, links followed.
std::expected<FileMetadata, std::error_code> file_metadata(const std::filesystem::path &path);

// Deletes one file (a link is deleted itself, not its target). A folder is refused.
std::error_code delete_file(const std::filesystem::path &path);

} // namespace vx::platform
