// POSIX output files and renames.
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {

namespace {

// Owns one file descriptor: create opens it, write_all loops until the bytes are taken, and close
// or the destructor releases it. An fd_ of -1 means nothing is held, the state left behind by
// moving from an object or closing it. Failed system calls become a FileError through error_from.
FileError error_from(int code) {
    FileErrorKind kind = FileErrorKind::Other;
    if (code == ENOENT)
        kind = FileErrorKind::NotFound;
    else if (code == ETXTBSY)
        kind = FileErrorKind::InUse;
    return {kind, os_error_text(code)};
}

} // namespace

std::expected<OutputFile, FileError> OutputFile::create(const std::filesystem::path &file) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(error_from(errno));
    return OutputFile(fd);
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
    const char *data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(error_from(errno));
        }
        if (n == 0)
            return std::unexpected(FileError{FileErrorKind::Other, "failed to write whole buffer"});
        // A write may take only part of the data: if 4 of 10 bytes are accepted, the next round
        // starts at byte 4 with 6 left.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, FileError> OutputFile::close() {
    if (fd_ < 0)
        return {};
    // Cleared before closing, so that the destructor cannot close the same number again after a
    // failure. On Linux an interrupted close has already released it, hence no retry on EINTR.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(error_from(errno));
    return {};
}

std::expected<void, FileError> rename_file(const std::filesystem::path &from,
                                           const std::filesystem::path &to) {
    // Both paths must lie on the same file system; otherwise this fails with EXDEV, reported as
    // Other.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(error_from(errno));
    return {};
}

} // namespace vx::platform
