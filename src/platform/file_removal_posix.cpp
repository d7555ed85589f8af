// Descriptor-based removal of folder trees (unlinkat/openat with O_NOFOLLOW) and the removal
// fault seam.
#include "platform/file_removal.h"

#include "platform/os_error.h"

#include <cerrno>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {

namespace {

std::mutex &fault_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<RemovalFault> &fault_slot() {
    static std::shared_ptr<RemovalFault> slot;
    return slot;
}

struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

std::error_code errno_code(int value) {
    return {value, std::system_category()};
}

// The names in an open folder, read before anything in it is removed.
std::expected<std::vector<std::string>, std::error_code> list_names(int dir_fd) {
    int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(last_os_error());
    DIR *dir = ::fdopendir(copy);
    if (dir == nullptr) {
        auto error = last_os_error();
        ::close(copy);
        return std::unexpected(error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    int read_error = errno;
    ::closedir(dir);
    if (read_error != 0)
        return std::unexpected(errno_code(read_error));
    return names;
}

// Removes everything inside the open folder `dir_fd` (whose path is `dir`, for the seam).
std::error_code remove_contents(int dir_fd, const std::filesystem::path &dir) {
    auto names = list_names(dir_fd);
    if (!names)
        return names.error();
    for (const auto &name : *names) {
        const auto path = dir / name;
        struct stat info {};
        if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone meanwhile
            return last_os_error();
        }
        if (S_ISDIR(info.st_mode)) {
            Fd child(
                ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.fd < 0) {
                if (errno == ENOENT)
                    continue;
                return last_os_error();
            }
            if (auto error = remove_contents(child.fd, path))
                return error;
            if (auto fault = injected_removal_fault(path))
                return fault;
            if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return last_os_error();
        } else {
            if (auto fault = injected_removal_fault(path))
                return fault;
            if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT)
                return last_os_error();
        }
    }
    return {};
}

} // namespace

std::error_code remove_tree(const std::filesystem::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return last_os_error();
    if (!S_ISDIR(info.st_mode)) {
        if (auto fault = injected_removal_fault(path))
            return fault;
        if (::unlink(path.c_str()) != 0)
            return last_os_error();
        return {};
    }
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0)
            return last_os_error();
        if (auto error = remove_contents(dir.fd, path))
            return error;
    }
    if (auto fault = injected_removal_fault(path))
        return fault;
    if (::rmdir(path.c_str()) != 0)
        return last_os_error();
    return {};
}

bool is_not_found(const std::error_code &error) {
    if (error.category() != std::system_category() && error.category() != std::generic_category())
        return error == std::errc::no_such_file_or_directory;
    return error.value() == ENOENT || error.value() == ENOTDIR;
}

ScopedRemovalFault::ScopedRemovalFault(RemovalFault fault) {
    std::lock_guard lock(fault_mutex());
    fault_slot() = std::make_shared<RemovalFault>(std::move(fault));
}

ScopedRemovalFault::~ScopedRemovalFault() {
    std::lock_guard lock(fault_mutex());
    fault_slot().reset();
}

std::error_code injected_removal_fault(const std::filesystem::path &path) {
    std::shared_ptr<RemovalFault> fault;
    {
        std::lock_guard lock(fault_mutex());
        fault = fault_slot();
    }
    if (!fault || !*fault)
        return {};
    return (*fault)(path);
}

} // namespace vx::platform
