// POSIX file handles, deletes and whole-file writes.
#include "platform/file_access.h"

#include "platform/file_removal.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform {

// Opens, reads, describes and deletes files by path, turning each failed system call into an error
// code. A ReadOnlyFile owns one descriptor, with -1 meaning none; moves hand it over, and the
// destructor closes it. file_metadata and delete_file work on the path alone and need no open
// handle.
std::expected<ReadOnlyFile, std::error_code> ReadOnlyFile::open(const std::filesystem::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_os_error());
    // Whole files are read front to back; let the kernel read ahead generously.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

ReadOnlyFile &ReadOnlyFile::operator=(ReadOnlyFile &&other) noexcept {
    // Without this check, self-assignment would close the descriptor and lose it.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<std::size_t, std::error_code> ReadOnlyFile::read(std::span<std::byte> buffer) {
    // Retries only when a signal interrupts the read. The count may be less than the buffer holds,
    // so callers read on until 0.
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
}

std::expected<FileMetadata, std::error_code> file_metadata(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(last_os_error());
    // is_link keeps its default of false, since stat follows links.
    return FileMetadata{S_ISREG(info.st_mode), S_ISDIR(info.st_mode),
                        static_cast<std::uint64_t>(info.st_size)};
}

std::error_code delete_file(const std::filesystem::path &path) {
    // A fault reported here ends the call before the file is touched.
    if (auto fault = injected_removal_fault(path))
        return fault;
    if (::unlink(path.c_str()) != 0)
        return last_os_error();
    return {};
}


} // namespace vx::platform
