// POSIX file operations: open/read/write/fsync with errno turned into the system's text.
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {

namespace {

// Wraps POSIX file calls so that each failure comes back as a FileError, built by error_from out
// of errno. The whole-file functions open, use and close a descriptor within one call, while
// ReadWriteFile and OutputFile own one in fd_, where -1 means none is held. Writing goes through
// write_fd and opening through open_retrying, which carry on after an interrupting signal. The
// destructors drop a close error, so a caller that needs to know of it has to call
// OutputFile::close first.
FileError error_from(int code) {
    FileErrorKind kind = FileErrorKind::Other;
    if (code == ENOENT)
        kind = FileErrorKind::NotFound;
    else if (code == EEXIST)
        kind = FileErrorKind::AlreadyExists;
    else if (code == ETXTBSY)
        kind = FileErrorKind::InUse;
    return {kind, os_error_text(code)};
}

std::expected<void, FileError> write_fd(int fd, const char* data, std::size_t size) {
    // write may take only part of the buffer: if 4 of 10 bytes go out, data moves on by 4 and the
    // next round offers the remaining 6. An empty buffer succeeds without a call.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from(errno));
        }
        if (n == 0)
            return std::unexpected(FileError{FileErrorKind::Other, "failed to write whole buffer"});
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes away any access of others from a file of this user that is about to receive private
// bytes. A file system without POSIX modes (a FAT stick) refuses, and keeps the modes its
// mount gives every file.
void make_private(int fd) {
    struct stat info {};
    // Only a regular file owned by the effective user is changed, so a device or pipe given as
    // output keeps its modes. 0644 shares bits with 077 and becomes 0600; 0600 is left alone.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        (void)::fchmod(fd, info.st_mode & 07700);
}

std::expected<int, FileError> open_private(const std::filesystem::path &file, int flags) {
    // The mode passed to open counts only when the file is created; one that already exists keeps
    // its own, which is why make_private follows.
    int fd = open_retrying(file.c_str(), O_WRONLY | O_CREAT | flags, kPrivateFileMode);
    if (fd < 0)
        return std::unexpected(error_from(errno));
    make_private(fd);
    return fd;
}

} // namespace

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path &file,
                                                      LastLink last) {
    // c_str() ends at the first NUL for the system, so a path "a\0b" would open "a" instead.
    if (file.native().find('\0') != std::string::npos)
        return std::unexpected(error_from(EINVAL));
    // O_NOFOLLOW looks at the last part of the path only; links among the folders before it are
    // still followed.
    int fd = open_retrying(file.c_str(), O_RDONLY | (last == LastLink::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        return std::unexpected(error_from(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int code = errno;
            ::close(fd);
            return std::unexpected(error_from(code));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<void, FileError> create_file_synced(const std::filesystem::path& file,
                                                  std::string_view bytes) {
    // O_EXCL makes the check and the creation one step: an existing entry, even a dangling link,
    // gives AlreadyExists and is left untouched. The umask narrows 0666.
    int fd = open_retrying(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return std::unexpected(error_from(errno));
    auto written = write_fd(fd, bytes.data(), bytes.size());
    // The first error wins: fsync runs only after a complete write, and close runs in every case
    // but reports its error only if nothing failed earlier.
    if (written && ::fsync(fd) != 0) written = std::unexpected(error_from(errno));
    if (::close(fd) != 0 && written) written = std::unexpected(error_from(errno));
    return written;
}

void sync_folder(const std::filesystem::path& folder) {
    // An empty path, as parent_path() gives for a bare file name, means the current folder.
    // Failures are ignored here, so callers get no word of them.
    int fd = open_retrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::expected<ReadWriteFile, FileError>
ReadWriteFile::open_existing(const std::filesystem::path& file) {
    int fd = open_retrying(file.c_str(), O_RDWR);
    if (fd < 0) return std::unexpected(error_from(errno));
    return ReadWriteFile(fd);
}

ReadWriteFile::ReadWriteFile(ReadWriteFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadWriteFile& ReadWriteFile::operator=(ReadWriteFile&& other) noexcept {
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ReadWriteFile::~ReadWriteFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, FileError> ReadWriteFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(error_from(errno));
    return {};
}

// Running into the end of the file is an error, but bytes read until then are already in `out` and
// the file position has moved past them.
std::expected<void, FileError> ReadWriteFile::read_exact(std::byte* out, std::size_t size) {
    auto* p = reinterpret_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::read(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from(errno));
        }
        if (n == 0)
            return std::unexpected(FileError{FileErrorKind::Other, "failed to fill whole buffer"});
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, FileError> ReadWriteFile::write_all(const std::byte* data, std::size_t size) {
    return write_fd(fd_, reinterpret_cast<const char*>(data), size);
}

std::expected<void, FileError> ReadWriteFile::sync() {
    if (::fsync(fd_) != 0) return std::unexpected(error_from(errno));
    return {};
}

std::expected<OutputFile, FileError> OutputFile::create(const std::filesystem::path &file) {
    auto fd = open_private(file, O_TRUNC);
    if (!fd)
        return std::unexpected(fd.error());
    return OutputFile(*fd);
}

std::expected<OutputFile, FileError> OutputFile::append(const std::filesystem::path &file) {
    // With O_APPEND the system places every write at the current end of the file.
    auto fd = open_private(file, O_APPEND);
    if (!fd)
        return std::unexpected(fd.error());
    return OutputFile(*fd);
}

OutputFile::OutputFile(OutputFile &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<void, FileError> OutputFile::write_all(std::string_view bytes) {
    return write_fd(fd_, bytes.data(), bytes.size());
}

std::expected<void, FileError> OutputFile::close() {
    if (fd_ < 0)
        return {};
    // fd_ is given up before closing, so neither a second call nor the destructor closes the
    // number again, when another open may have reused it.
    int fd = std::exchange(fd_, -1);
    // EINTR counts as closed: Linux has released the descriptor by then, and a retry could hit
    // someone else's.
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(error_from(errno));
    return {};
}

std::expected<void, FileError> rename_file(const std::filesystem::path &from,
                                           const std::filesystem::path &to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(error_from(errno));
    return {};
}

} // namespace vx::platform
