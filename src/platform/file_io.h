// The reader of whole files, new-file writes forced to disk, and an existing file opened for
// reading and writing in place, with the operating system's own description of every failure and
// the one refusal callers must tell apart: a file held by a running program.
#pragma once

#include "platform/os_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::platform {

// Modes of what the launcher creates for itself: its files and folders are the user's alone.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;

enum class FileErrorKind {
    NotFound,
    AlreadyExists,
    InUse, // held by a running program (Windows: sharing violation; POSIX: ETXTBSY)
    Other,
};

struct FileError {
    FileErrorKind kind = FileErrorKind::Other;
    std::string message; // "No such file or directory (os error 2)"
};

// Whether a symbolic link in the last part of a path is followed. Refuse where the path was
// checked with its links resolved, so that a link put there afterwards cannot lead elsewhere.
enum class LastLink { Follow, Refuse };

// The file's bytes, read whole. A path holding a NUL character is refused ("Invalid argument (os
// error 22)") rather than read up to the NUL; so is a folder ("Is a directory (os error 21)"), and
// with LastLink::Refuse a link ("Too many levels of symbolic links (os error 40)").
std::expected<std::string, FileError> read_whole_file(const std::filesystem::path &file,
                                                      LastLink last = LastLink::Follow);

// Creates `file`, failing when anything exists at that path, writes `bytes` whole and forces them
// through to the disk before closing.
std::expected<void, FileError> create_file_synced(const std::filesystem::path& file,
                                                  std::string_view bytes);

// Forces a folder's entries (a rename into it) through to the disk; failures are ignored.
void sync_folder(const std::filesystem::path& folder);

// An existing file opened for reading and writing, never created or truncated, shared with every
// other reader, writer and deleter. Closed when destroyed.
class ReadWriteFile {
public:
    static std::expected<ReadWriteFile, FileError> open_existing(const std::filesystem::path& file);

    ReadWriteFile(ReadWriteFile&& other) noexcept;
    ReadWriteFile& operator=(ReadWriteFile&& other) noexcept;
    ReadWriteFile(const ReadWriteFile&) = delete;
    ReadWriteFile& operator=(const ReadWriteFile&) = delete;
    ~ReadWriteFile();

    // Positions the next read or write `offset` bytes from the start.
    std::expected<void, FileError> seek(std::uint64_t offset);
    // Reads exactly `size` bytes; a file that ends first fails with "failed to fill whole buffer".
    std::expected<void, FileError> read_exact(std::byte* out, std::size_t size);
    std::expected<void, FileError> write_all(const std::byte* data, std::size_t size);
    // Forces the written data through to the disk.
    std::expected<void, FileError> sync();

private:
    explicit ReadWriteFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A file written front to back (a download's temporary file, an archive, a log): created or
// truncated, or opened at its end, written block by block, then closed.
class OutputFile {
public:
    // Creates `file` (mode 0600), or truncates the file of that name, for writing. An existing
    // file of this user loses any access of others, since what is written now is private.
    static std::expected<OutputFile, FileError> create(const std::filesystem::path &file);
    // Opens `file` for writing at its end, creating it (mode 0600) when missing; an existing file
    // of this user loses any access of others.
    static std::expected<OutputFile, FileError> append(const std::filesystem::path &file);

    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Writes all of `bytes`; a write that accepts no bytes is a failure.
    std::expected<void, FileError> write_all(std::string_view bytes);
    // Hands every written byte to the operating system and closes the file. Writes are not
    // buffered here, so this only reports what closing reports.
    std::expected<void, FileError> close();
    bool is_open() const { return fd_ >= 0; }

private:
    friend class RootFolder;
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Renames `from` to `to`, replacing a file that is there.
std::expected<void, FileError> rename_file(const std::filesystem::path &from,
                                           const std::filesystem::path &to);

} // namespace vx::platform
