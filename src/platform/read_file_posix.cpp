// Whole-file reads with open/read.
#include "platform/read_file.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vx::platform {

// Reads in chunks until read reports end of file, so no size has to be known beforehand; a failure
// drops the bytes gathered so far and returns the system's error text instead.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(os_error_text(error));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace vx::platform
