// No-follow writes over open(2) with O_NOFOLLOW.
#include "platform/no_follow_file.h"

#include "platform/file_io.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vx::platform {

namespace {

// Writes a whole file through a descriptor that is refused when the last part of the path is a
// link. The system tests for the link as part of the open itself, so none can slip in between
// check and use. Everything after that goes through the descriptor, not the path, and failures
// return as the system's text.
std::expected<int, std::string> open_no_follow(const std::filesystem::path &file, int flags) {
    if (file.native().find('\0') != std::string::npos)
        return std::unexpected(os_error_text(EINVAL));
    int fd;
    do {
        fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    return fd;
}

} // namespace

std::expected<void, std::string> write_file_no_follow(const std::filesystem::path &file,
                                                      std::string_view bytes) {
    auto fd = open_no_follow(file, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd)
        return std::unexpected(fd.error());
    const char *data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        ssize_t n = ::write(*fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so EIO is reported for it.
            int code = n < 0 ? errno : EIO;
            ::close(*fd);
            return std::unexpected(os_error_text(code));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // Some file systems, such as NFS, report a failed write only at close.
    if (::close(*fd) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

} // namespace vx::platform
