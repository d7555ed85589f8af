// Descriptor-based removal of folder trees (unlinkat/openat with O_NOFOLLOW, statx for the mount
// of each entry) beneath a root folder.
#include "platform/file_removal.h"

#include "platform/os_error.h"
#include "platform/root_folder.h"
#include "platform/root_folder_posix.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {

namespace {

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

class RemovalCategory : public std::error_category {
public:
    const char *name() const noexcept override { return "removal"; }
    std::string message(int) const override {
        return "lies on another file system and was left in place";
    }
};

const RemovalCategory &removal_category() {
    static const RemovalCategory category;
    return category;
}

// Which mounted file system an entry lies on: the mount where the kernel reports it (a bind
// mount of a folder of the same file system has a mount of its own), else the device.
struct Place {
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool has_mount = false;
    bool same_file_system(const Place &other) const {
        return device == other.device && (!has_mount || !other.has_mount || mount == other.mount);
    }
};

struct Entry {
    mode_t mode = 0;
    Place place;
};

// The entry `name` in `dir_fd` itself (never followed); an empty name describes `dir_fd`.
std::expected<Entry, std::error_code> describe(int dir_fd, const char *name) {
    struct statx info {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == 0 ? AT_EMPTY_PATH : 0);
    if (::statx(dir_fd, name, flags, STATX_TYPE | STATX_MNT_ID, &info) != 0)
        return std::unexpected(last_os_error());
    Entry entry;
    entry.mode = info.stx_mode;
    entry.place.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    entry.place.has_mount = (info.stx_mask & STATX_MNT_ID) != 0;
    entry.place.mount = info.stx_mnt_id;
    return entry;
}

// One tree removal: the file system of its top, and the first entry left on another one.
struct TreeWalk {
    Place top;
    std::optional<std::filesystem::path> kept;
    std::size_t removed = 0; // entries removed so far

    // Leaves `path` in place when it lies elsewhere; true when it may be removed.
    bool stays_on_top(const Place &place, const std::filesystem::path &path) {
        if (place.same_file_system(top))
            return true;
        if (!kept)
            kept = path;
        return false;
    }
};

using Emptied = std::expected<bool, RemovalFailure>;

Emptied remove_contents(int dir_fd, const std::filesystem::path &dir, TreeWalk &walk);

// Removes the folder `name` of `dir_fd` with its contents; false when something had to stay.
Emptied remove_folder(int dir_fd, const std::string &name, const std::filesystem::path &path,
                      TreeWalk &walk) {
    Fd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.fd < 0) {
        if (errno == ENOENT)
            return true; // gone meanwhile
        return std::unexpected(RemovalFailure{last_os_error(), path, 0});
    }
    // Described again once open: a mount placed there since the listing is caught here.
    auto opened = describe(child.fd, "");
    if (!opened)
        return std::unexpected(RemovalFailure{opened.error(), path, 0});
    if (!walk.stays_on_top(opened->place, path))
        return false;
    auto emptied = remove_contents(child.fd, path, walk);
    if (!emptied || !*emptied)
        return emptied;
    if (auto fault = injected_removal_fault(path))
        return std::unexpected(RemovalFailure{fault, path, 0});
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return std::unexpected(RemovalFailure{last_os_error(), path, 0});
    ++walk.removed;
    return true;
}

// Removes everything inside the open folder `dir_fd` (whose path is `dir`); false when something
// had to stay.
Emptied remove_contents(int dir_fd, const std::filesystem::path &dir, TreeWalk &walk) {
    auto names = list_names(dir_fd);
    if (!names)
        return std::unexpected(RemovalFailure{names.error(), dir, 0});
    bool emptied = true;
    for (const auto &name : *names) {
        const auto path = dir / name;
        auto entry = describe(dir_fd, name.c_str());
        if (!entry) {
            if (entry.error().value() == ENOENT)
                continue; // gone meanwhile
            return std::unexpected(RemovalFailure{entry.error(), path, 0});
        }
        if (!walk.stays_on_top(entry->place, path)) {
            emptied = false;
            continue;
        }
        if (S_ISDIR(entry->mode)) {
            auto removed = remove_folder(dir_fd, name, path, walk);
            if (!removed)
                return removed;
            emptied = emptied && *removed;
            continue;
        }
        if (auto fault = injected_removal_fault(path))
            return std::unexpected(RemovalFailure{fault, path, 0});
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT)
            return std::unexpected(RemovalFailure{last_os_error(), path, 0});
        ++walk.removed;
    }
    return emptied;
}

} // namespace

std::expected<void, RemovalFailure> remove_tree_beneath(const std::filesystem::path &root,
                                                        std::string_view relative) {
    const auto path = root / std::filesystem::path(std::string(relative));
    auto fail = [&](std::error_code error) {
        return std::unexpected(RemovalFailure{error, path, 0});
    };
    auto folder = RootFolder::open(root);
    if (!folder)
        return fail(folder.error());
    auto parent = RootFolderAccess::parent(*folder, relative);
    if (!parent)
        return fail(parent.error());
    Fd parent_fd(parent->fd);
    auto top = describe(parent_fd.fd, parent->name.c_str());
    if (!top)
        return fail(top.error());
    if (!S_ISDIR(top->mode)) {
        if (auto fault = injected_removal_fault(path))
            return fail(fault);
        if (::unlinkat(parent_fd.fd, parent->name.c_str(), 0) != 0)
            return fail(last_os_error());
        return {};
    }
    TreeWalk walk{top->place, std::nullopt};
    auto emptied = remove_folder(parent_fd.fd, parent->name, path, walk);
    if (!emptied) {
        auto failure = emptied.error();
        failure.removed = walk.removed;
        return std::unexpected(std::move(failure));
    }
    if (walk.kept)
        return std::unexpected(RemovalFailure{other_file_system_error(), *walk.kept, walk.removed});
    return {};
}

std::error_code other_file_system_error() {
    return {1, removal_category()};
}

std::string removal_failure_text(const RemovalFailure &failure) {
    if (failure.error.category() == removal_category())
        return failure.path.string() + " " + failure.error.message();
    return os_error_text(failure.error);
}

bool changed_during_removal(const RemovalFailure &failure) {
    if (failure.error.category() != std::system_category())
        return false;
    switch (failure.error.value()) {
    case ENOTEMPTY: // an entry was added to a folder after it was read
    case ENOTDIR:   // a folder was swapped for a link or a file
    case ELOOP:     // a folder was swapped for a link
        return true;
    default:
        return false;
    }
}

bool is_not_found(const std::error_code &error) {
    if (error.category() != std::system_category() && error.category() != std::generic_category())
        return error == std::errc::no_such_file_or_directory;
    return error.value() == ENOENT || error.value() == ENOTDIR;
}

} // namespace vx::platform
