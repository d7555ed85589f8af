// POSIX whole-file replacement: mkostemp in the same folder, write, fsync, rename.
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {

// Creates folders and replaces whole files, with failures returned as text built from errno.
// write_file_atomic chains create, write and commit, while replace_file_contents first settles the
// real path and the mode and then calls it. An AtomicFile owns its descriptor through fd_ and its
// temporary file through temp_; whichever is still set when the object dies is closed or unlinked,
// so an early return at any step cleans up. Once commit has given up the descriptor, a further
// write or commit fails with EBADF.
std::expected<void, std::string> create_dir(const std::filesystem::path &dir, unsigned mode) {
    if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0)
        return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return {};
        return std::unexpected(os_error_text(ENOTDIR));
    }
    return std::unexpected(os_error_text(error));
}

// Grows the path one component at a time, so each parent exists before its child. For "/a/b/" the
// parts are "/", "a", "b" and an empty one; the root and the empty part are skipped, and "/a" and
// "/a/b" are made.
std::expected<void, std::string> create_dirs(const std::filesystem::path& dir, unsigned mode) {
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (part.empty() || part == current.root_path()) continue;
        if (auto made = create_dir(current, mode); !made)
            return made;
    }
    return {};
}

AtomicFile::AtomicFile(int fd, std::filesystem::path target, std::filesystem::path temp)
    : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(other.fd_), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
    // The moved-from object must own nothing, or its destructor would close the descriptor and
    // unlink the file now held here; create() relies on this when it returns.
    other.fd_ = -1;
    other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

std::expected<AtomicFile, std::string> AtomicFile::create(const std::filesystem::path& target,
                                                          unsigned mode) {
    // rename cannot cross file systems, hence the target's own folder. A bare "a.txt" gives
    // "./.a.txt.tmp-XXXXXX", whose X's mkostemp overwrites in the buffer.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp_name = ".";
    temp_name += target.filename().string();
    temp_name += ".tmp-XXXXXX";
    std::string pattern = (folder / temp_name).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    AtomicFile file(fd, target, std::filesystem::path(name.data()));
    // fchmod is not subject to the umask, so the file gets exactly `mode`; `file` already owns the
    // descriptor, so a failure here removes the temporary file.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return std::unexpected(os_error_text(errno));
    return file;
}

std::expected<void, std::string> AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        // A write may accept fewer bytes than offered: if 4 of 10 are taken, the next round offers
        // the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::string> AtomicFile::commit() {
    if (fd_ < 0) return std::unexpected(os_error_text(EBADF));
    if (::fsync(fd_) != 0) return std::unexpected(os_error_text(errno));
    // fd_ is given up before close, so the destructor cannot close the same number twice. temp_
    // stays set until the rename succeeds, so a failure before that still unlinks the file.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(os_error_text(errno));
    // The folder is not synced: after a power cut the target then holds the old bytes or the new
    // ones, both whole, and every save (one per window resize) stays half as costly.
    temp_.clear();
    return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes, unsigned mode) {
    auto file = AtomicFile::create(path, mode);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    return file->commit();
}

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::string_view bytes) {
    auto file = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
        auto target = std::filesystem::weakly_canonical(file, ec);
        if (!ec) file = target;
    }
    unsigned mode = 0644;
    struct stat info {};
    // The mask drops the file type bits and keeps the permissions: 0100600 becomes 0600.
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
    return write_file_atomic(file, bytes, mode);
}

} // namespace vx::platform
