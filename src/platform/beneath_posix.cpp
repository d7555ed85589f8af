// Resolution beneath a folder with openat2(RESOLVE_BENEATH); where the kernel lacks openat2, the
// canonical paths are compared instead.
#include "platform/beneath.h"

#include "platform/file_removal.h"
#include "platform/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {

namespace {

namespace fs = std::filesystem;

// Removes one file named relative to a root folder, holding folders as descriptors so that later
// steps act on the folder that was resolved. remove_file_beneath splits the path, resolves the
// parent, inspects the last entry without following it, checks where a link there leads, and only
// then unlinks. Lookups go through resolve, which tries openat2 and falls back to comparing
// canonical paths. They return a descriptor or a negative errno, and an Fd may hold either, since
// it closes only values from 0 up.
struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(Fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

std::error_code errno_code(int value) {
    return {value, std::system_category()};
}

// Opens `relative` beneath the folder `root_fd` as an O_PATH descriptor; -errno on failure, and
// -ENOSYS where the kernel (or a sandbox) offers no openat2.
int open_beneath(int root_fd, const std::string &relative, int flags) {
    // Zeroed because openat2 rejects a nonzero mode when no file is being created.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(O_PATH | O_CLOEXEC | flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0)
        return static_cast<int>(fd);
    int error = errno;
    return error == EPERM ? -ENOSYS : -error; // a sandbox that forbids the call answers EPERM
}

// Compares whole components, not characters: "/data/mods-old/x" is not within "/data/mods",
// because "mods-old" differs from "mods". Equal paths count as within.
bool lies_within(const fs::path &inner, const fs::path &outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty())
            continue; // the empty element after a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
        ++i;
    }
    return true;
}

// Where the kernel has no openat2: the same answers from canonical paths. -errno on failure,
// -EXDEV for a path that resolves outside.
int open_beneath_by_path(const fs::path &root, const std::string &relative, int flags) {
    std::error_code ec;
    auto outer = fs::canonical(root, ec);
    if (ec)
        return -ec.value();
    // canonical needs the path to exist, so a missing file or a dangling link comes back as
    // -ENOENT before the containment test.
    auto inner = fs::canonical(root / relative, ec);
    if (ec)
        return -ec.value();
    if (!lies_within(inner, outer))
        return -EXDEV;
    int fd = ::open(inner.c_str(), O_PATH | O_CLOEXEC | flags);
    return fd >= 0 ? fd : -errno;
}

// Only -ENOSYS leads to the fallback; any other error, -EXDEV for a path leading outside included,
// is the final answer.
int resolve(int root_fd, const fs::path &root, const std::string &relative, int flags) {
    int fd = open_beneath(root_fd, relative, flags);
    if (fd == -ENOSYS)
        fd = open_beneath_by_path(root, relative, flags);
    return fd;
}

} // namespace

std::expected<BeneathRemoval, std::error_code> remove_file_beneath(const fs::path &root,
                                                                   std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound is inclusive so that an empty path or one ending in "/" still gets a last, empty
    // part, which is dropped. "a//./b.txt" yields "a" and "b.txt", so parent is "a" and whole is
    // "a/b.txt".
    while (start <= relative.size()) {
        auto slash = relative.find('/', start);
        auto part = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                           : slash - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (parts.empty())
        return std::unexpected(errno_code(EISDIR)); // the root itself
    // A lone ".." has no parent part, so the lookup that would report it as leading outside never
    // runs; it is answered here.
    if (parts.size() == 1 && parts.front() == "..")
        return BeneathRemoval::Outside;

    Fd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.fd < 0)
        return std::unexpected(last_os_error());

    const std::string name = parts.back();
    std::string parent;
    std::string whole;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 < parts.size())
            parent += (parent.empty() ? "" : "/") + parts[i];
        whole += (whole.empty() ? "" : "/") + parts[i];
    }

    // With no parent part the root descriptor is duplicated, so both Fd objects can close their
    // own.
    Fd parent_fd(parent.empty() ? ::fcntl(root_fd.fd, F_DUPFD_CLOEXEC, 0)
                                : resolve(root_fd.fd, root, parent, O_DIRECTORY));
    if (parent_fd.fd < 0) {
        // resolve returns the error negated, but fcntl returns just -1 and leaves the cause in
        // errno, hence the separate branch for an empty parent.
        int error = -parent_fd.fd;
        if (parent.empty())
            return std::unexpected(last_os_error());
        parent_fd.fd = -1;
        if (error == EXDEV)
            return BeneathRemoval::Outside;
        if (error == ENOENT || error == ENOTDIR)
            return BeneathRemoval::Absent;
        return std::unexpected(errno_code(error));
    }

    struct stat info {};
    if (::fstatat(parent_fd.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return BeneathRemoval::Absent;
        return std::unexpected(last_os_error());
    }
    if (S_ISLNK(info.st_mode)) {
        // Follows the link from the root only to learn where it leads; the descriptor is not used
        // for the removal. A link leading outside or to nothing is left in place.
        Fd target(resolve(root_fd.fd, root, whole, 0));
        if (target.fd < 0) {
            int error = -target.fd;
            target.fd = -1;
            if (error == EXDEV)
                return BeneathRemoval::Outside;
            if (error == ENOENT || error == ENOTDIR)
                return BeneathRemoval::Absent;
            return std::unexpected(errno_code(error));
        }
    }

    if (auto fault = injected_removal_fault(root / whole))
        return std::unexpected(fault);
    // Unlinks by name within the resolved parent, so renaming a folder on the way after the lookup
    // does not redirect the removal. Flags of 0 make the call refuse a folder.
    if (::unlinkat(parent_fd.fd, name.c_str(), 0) != 0)
        return std::unexpected(last_os_error());
    return BeneathRemoval::Removed;
}

} // namespace vx::platform
