// Paths beneath a root folder on Linux: openat2 with RESOLVE_BENEATH where the kernel has it, else
// a walk that opens one component at a time relative to the folder above it, reads every link it
// meets and refuses one that is absolute or climbs above the root. Both answer the same refusal.
#include "platform/root_folder.h"

#include "platform/relative_path.h"
#include "platform/root_folder_posix.h"
#include "platform/unique_fd_posix.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace vx::platform {

namespace {

// Turns relative paths into descriptors that cannot lie outside the root, then runs the file
// operations on those. open_beneath yields the named thing itself; parent_beneath yields the
// folder holding it plus the last name, for calls that must act on the entry and not on a link's
// target. Both pass check_relative first, then use_openat2 chooses between the kernel's lookup and
// walk. Errors travel as error codes, and this category marks the one refusal that both ways
// share.
class BeneathCategory : public std::error_category {
public:
    const char *name() const noexcept override { return "beneath"; }
    std::string message(int) const override { return "path leads outside its folder"; }
};

const BeneathCategory &beneath_category() {
    static const BeneathCategory category;
    return category;
}

// EXDEV is what openat2 answers when RESOLVE_BENEATH stops a lookup, so it becomes the same
// refusal that the walk gives by itself.
std::error_code errno_code(int code) {
    if (code == EXDEV)
        return leaves_folder_error();
    return {code, std::system_category()};
}

// Call it right after the failed call, before anything else can change errno.
std::error_code last_error() {
    return errno_code(errno);
}

using Fd = UniqueFd;

// The same bound as the kernel's on links met in one lookup.
constexpr int kMaxLinks = 40;

bool kernel_confines_lookups() {
    // -1 unknown, 0 no, 1 yes; probed once.
    static std::atomic<int> known{-1};
    // Threads arriving together may each probe; that costs a spare call, and the atomic keeps the
    // stored value whole.
    int state = known.load();
    if (state < 0) {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        // Any failure counts as "no", be it an old kernel or a filter that blocks the call; the
        // walk then serves instead.
        state = fd >= 0 ? 1 : 0;
        if (fd >= 0)
            ::close(static_cast<int>(fd));
        known.store(state);
    }
    return state == 1;
}

// The seam is asked on each call and before the probe, so pinning Walk takes effect even when the
// probe's answer is already stored.
bool use_openat2() {
    return beneath_resolution_seam().get() == BeneathResolution::Automatic &&
           kernel_confines_lookups();
}

// A relative path that may be looked up at all: not empty, no NUL, not absolute.
std::error_code check_relative(std::string_view relative) {
    // c_str() would end the name at the NUL, and a shorter path than the given one would be looked
    // up.
    if (relative.find('\0') != std::string_view::npos)
        return std::make_error_code(std::errc::invalid_argument);
    if (!relative.empty() && relative.front() == '/')
        return leaves_folder_error();
    // Paths such as "" or "./" leave no component. parent_beneath relies on this refusal when it
    // takes parts.back().
    if (relative_components(relative).empty())
        return std::make_error_code(std::errc::invalid_argument);
    return {};
}

// Adds O_CLOEXEC for every caller and repeats an open that a signal interrupted. `mode` matters
// only when `flags` holds O_CREAT.
int open_retrying(int dir, const char *name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::expected<std::string, std::error_code> read_link(int dir, const std::string &name) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0)
            return std::unexpected(last_error());
        // readlinkat cuts a long target without an error, so a full buffer may hold only part of
        // it. A target of exactly 256 bytes fills the first buffer and is read again with 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The folder that holds the last component, and that component's name.
struct Parent {
    Fd folder;
    std::string name;
};

// The walk. With `parent_only` it stops before the last component (which is never looked at);
// otherwise it opens the last component with `flags`, following it when it is a link.
std::expected<std::variant<Fd, Parent>, std::error_code>
walk(int root, std::string_view relative, bool parent_only, int flags, mode_t mode) {
    // What is still to be resolved. A link's target is put in at the front, so the queue always
    // describes the rest of the path with the links met so far replaced.
    auto todo = relative_components(relative);
    // The open folders from the root, at index 0, down to the current one. A ".." pops an entry
    // instead of asking the system for the parent, so a folder moved during the walk cannot lead
    // it above the root.
    std::vector<Fd> stack;
    // A duplicate, so that the stack can own each of its entries while the RootFolder keeps its
    // own descriptor.
    int first = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (first < 0)
        return std::unexpected(last_error());
    stack.emplace_back(first);
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.front());
        todo.pop_front();
        if (name == "..") {
            // Only the root is left, so one more step up would leave it: in "a/../.." the first
            // ".." pops "a" and the second is refused here.
            if (stack.size() == 1)
                return std::unexpected(leaves_folder_error());
            stack.pop_back();
            continue;
        }
        const int dir = stack.back().get();
        // Judged anew in each round: when the last name is a link, the last component of its
        // target takes over this role.
        const bool last = todo.empty();
        if (last && parent_only)
            return Parent{std::move(stack.back()), std::move(name)};
        if (last) {
            // O_NOFOLLOW keeps the kernel from following a link here, as it would do so without
            // regard to the root.
            int fd = open_retrying(dir, name.c_str(), flags | O_NOFOLLOW, mode);
            struct stat info {};
            if (fd >= 0) {
                // Without O_PATH the open would have failed on a link, so fstat is needed only
                // with it. An opened link is closed at the end of this scope and resolved by name
                // below.
                Fd opened(fd);
                // An O_PATH open of a link opens the link itself: it is followed below.
                if ((flags & O_PATH) == 0 || ::fstat(fd, &info) != 0 || !S_ISLNK(info.st_mode))
                    return opened;
            } else {
                // A link refuses O_NOFOLLOW (ELOOP, or ENOTDIR with O_DIRECTORY): follow it.
                auto error = last_error();
                // The error of the open was taken before this call, which may change errno; it
                // stands unless the entry proves to be a link.
                if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISLNK(info.st_mode))
                    return std::unexpected(error);
            }
        } else {
            // O_PATH needs no read permission on the folder, and it does not block or set anything
            // off when a FIFO or device stands there.
            int fd = open_retrying(dir, name.c_str(), O_PATH | O_NOFOLLOW);
            if (fd < 0)
                return std::unexpected(last_error());
            Fd opened(fd);
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                return std::unexpected(last_error());
            if (S_ISDIR(info.st_mode)) {
                stack.push_back(std::move(opened));
                continue;
            }
            if (!S_ISLNK(info.st_mode))
                return std::unexpected(errno_code(ENOTDIR));
        }
        // `name` is a link: its target takes its place, read relative to the folder holding it.
        if (++links > kMaxLinks)
            return std::unexpected(errno_code(ELOOP));
        auto target = read_link(dir, name);
        if (!target)
            return std::unexpected(target.error());
        // An empty target would add no components, and the name would silently drop out of the
        // path.
        if (target->empty())
            return std::unexpected(errno_code(ENOENT));
        if (target->front() == '/')
            return std::unexpected(leaves_folder_error());
        auto more = relative_components(*target);
        todo.insert(todo.begin(), more.begin(), more.end());
    }
    // The path ended on a folder reached through ".." or a link to a folder above.
    if (parent_only)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // No name is left, as after "a/..", so the folder on top is opened anew with the caller's
    // flags. Its descriptor on the stack is an O_PATH one, which could not be read or listed.
    int fd = open_retrying(stack.back().get(), ".", flags, mode);
    if (fd < 0)
        return std::unexpected(last_error());
    return Fd(fd);
}

int openat2_beneath(int root, const std::string &relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a mode other than 0 when no file is to be created, where openat ignores it.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    // Magic links, such as those in /proc/self/fd, jump to an object without going through a path;
    // they are refused by name rather than left to RESOLVE_BENEATH.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // Only EAGAIN is bounded: with `tries` starting at 0, the seventeenth call is the last that
    // may answer it. EINTR is repeated without limit, though its rounds are counted too.
    for (int tries = 0;; ++tries) {
        long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        // EAGAIN: a rename or mount raced with the lookup; the kernel asks for another try.
        if (errno == EINTR || (errno == EAGAIN && tries < 16))
            continue;
        return -1;
    }
}

std::expected<Fd, std::error_code> open_beneath(int root, std::string_view relative, int flags,
                                                mode_t mode) {
    if (auto bad = check_relative(relative))
        return std::unexpected(bad);
    if (use_openat2()) {
        // Copied into a string because a string_view need not end in the NUL that the system call
        // expects.
        int fd = openat2_beneath(root, std::string(relative), flags, mode);
        if (fd < 0)
            return std::unexpected(last_error());
        return Fd(fd);
    }
    auto walked = walk(root, relative, false, flags, mode);
    if (!walked)
        return std::unexpected(walked.error());
    // walk returns a Parent only when `parent_only` is set, so the variant holds an Fd here.
    return std::move(std::get<Fd>(*walked));
}

std::expected<Parent, std::error_code> parent_beneath(int root, std::string_view relative) {
    if (auto bad = check_relative(relative))
        return std::unexpected(bad);
    if (!use_openat2()) {
        auto walked = walk(root, relative, true, 0, 0);
        if (!walked)
            return std::unexpected(walked.error());
        return std::move(std::get<Parent>(*walked));
    }
    auto parts = relative_components(relative);
    std::string name = std::move(parts.back());
    parts.pop_back();
    // ".." is no entry of its own, so there is nothing to create, remove or rename under that
    // name.
    if (name == "..")
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // A single component lies directly in the root. Joining no parts would give an empty path,
    // which openat2 refuses, so the root is duplicated instead.
    if (parts.empty()) {
        int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return std::unexpected(last_error());
        return Parent{Fd(fd), std::move(name)};
    }
    // Joined again from the cleaned parts: "a//./b/c" gives the folder "a/b" and the name "c".
    std::string folder;
    for (const auto &part : parts)
        folder += (folder.empty() ? "" : "/") + part;
    int fd = openat2_beneath(root, folder, O_PATH | O_DIRECTORY, 0);
    if (fd < 0)
        return std::unexpected(last_error());
    return Parent{Fd(fd), std::move(name)};
}

} // namespace

std::error_code leaves_folder_error() {
    // The value must not be 0, since an error_code with value 0 tests as no error.
    return {1, beneath_category()};
}

bool leaves_folder(const std::error_code &error) {
    // Categories compare by address, which is why beneath_category() hands out one static object.
    return error.category() == beneath_category();
}

TestSeam<BeneathResolution> &beneath_resolution_seam() {
    static TestSeam<BeneathResolution> seam(BeneathResolution::Automatic);
    return seam;
}

std::expected<int, std::error_code>
RootFolderAccess::open(const RootFolder &root, std::string_view relative, int flags, mode_t mode) {
    auto fd = open_beneath(root.fd_, relative, flags, mode);
    if (!fd)
        return std::unexpected(fd.error());
    // Ownership passes to the caller; without release() the descriptor would be closed when `fd`
    // goes out of scope.
    return fd->release();
}

std::expected<RootFolderAccess::Parent, std::error_code>
RootFolderAccess::parent(const RootFolder &root, std::string_view relative) {
    auto found = parent_beneath(root.fd_, relative);
    if (!found)
        return std::unexpected(found.error());
    return Parent{found->folder.release(), std::move(found->name)};
}

std::expected<RootFolder, std::error_code> RootFolder::open(const std::filesystem::path &folder) {
    if (folder.native().find('\0') != std::string::npos || folder.empty())
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // O_PATH is enough for a starting point of lookups, and it also works for a folder that may be
    // entered but not listed.
    int fd = open_retrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
    if (fd < 0)
        return std::unexpected(last_error());
    return RootFolder(fd, folder);
}

// The -1 left in `other` tells its destructor that there is nothing to close.
RootFolder::RootFolder(RootFolder &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

RootFolder &RootFolder::operator=(RootFolder &&other) noexcept {
    // Without this test, a move onto itself would close the descriptor and then go on holding its
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

RootFolder::~RootFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Joins text only and checks nothing: an absolute `relative` would replace path_ altogether, so
// the result is not for opening files.
std::filesystem::path RootFolder::full_path(std::string_view relative) const {
    return path_ / std::filesystem::path(std::string(relative));
}

std::expected<FileMetadata, std::error_code> RootFolder::metadata(std::string_view relative) const {
    auto fd = open_beneath(fd_, relative, O_PATH, 0);
    if (!fd)
        return std::unexpected(fd.error());
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        return std::unexpected(last_error());
    return FileMetadata{S_ISREG(info.st_mode), S_ISDIR(info.st_mode),
                        static_cast<std::uint64_t>(info.st_size)};
}

std::expected<FileMetadata, std::error_code>
RootFolder::entry_metadata(std::string_view relative) const {
    auto parent = parent_beneath(fd_, relative);
    if (!parent)
        return std::unexpected(parent.error());
    struct stat info {};
    if (::fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(last_error());
    return FileMetadata{S_ISREG(info.st_mode), S_ISDIR(info.st_mode),
                        static_cast<std::uint64_t>(info.st_size), S_ISLNK(info.st_mode)};
}

std::expected<ReadOnlyFile, std::error_code>
RootFolder::open_read(std::string_view relative) const {
    auto fd = open_beneath(fd_, relative, O_RDONLY, 0);
    if (!fd)
        return std::unexpected(fd.error());
    ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return ReadOnlyFile(fd->release());
}

std::expected<OutputFile, std::error_code>
RootFolder::create_output(std::string_view relative) const {
    // An existing file loses its content at this open, before anything is written. A new one gets
    // 0644 less the umask.
    auto fd = open_beneath(fd_, relative, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd)
        return std::unexpected(fd.error());
    return OutputFile(fd->release());
}

std::error_code RootFolder::create_folders(std::string_view relative) const {
    if (auto bad = check_relative(relative))
        return bad;
    auto parts = relative_components(relative);
    std::string prefix;
    // Each round resolves the grown prefix from the root: "a/b/c" makes "a", then "a/b", then
    // "a/b/c". Folders made before a failure stay in place.
    for (const auto &part : parts) {
        if (part == "..")
            return std::make_error_code(std::errc::invalid_argument);
        prefix += (prefix.empty() ? "" : "/") + part;
        auto parent = parent_beneath(fd_, prefix);
        if (!parent)
            return parent.error();
        if (::mkdirat(parent->folder.get(), parent->name.c_str(), 0777) != 0 && errno != EEXIST)
            return last_error();
    }
    // Something that is no folder, or a link leading out, may stand where a folder was wanted.
    auto made = open_beneath(fd_, relative, O_PATH | O_DIRECTORY, 0);
    return made ? std::error_code{} : made.error();
}

std::error_code RootFolder::remove_file(std::string_view relative) const {
    auto parent = parent_beneath(fd_, relative);
    if (!parent)
        return parent.error();
    // Without AT_REMOVEDIR in the flags, the system refuses to remove a folder.
    if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) != 0)
        return last_error();
    return {};
}

std::error_code RootFolder::rename(std::string_view from, std::string_view to) const {
    // Both parent folders stay open until renameat has run, so the names are taken in the folders
    // just resolved, even when one of these is moved meanwhile.
    auto source = parent_beneath(fd_, from);
    if (!source)
        return source.error();
    auto target = parent_beneath(fd_, to);
    if (!target)
        return target.error();
    if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(),
                   target->name.c_str()) != 0)
        return last_error();
    return {};
}

// Goes depth first without recursion: the top of `levels` is the folder being read, and a
// subfolder is pushed and read to its end before its parent goes on. One descriptor stays open for
// each level of depth.
void RootFolder::walk_regular_files(
    const std::function<void(const std::string &relative)> &on_file,
    const std::function<void(const std::string &relative, std::error_code)> &on_unlisted) const {
    struct Level {
        DIR *dir;
        std::string prefix; // the folder's relative path with a trailing "/", "" for the root
    };
    std::vector<Level> levels;
    // Holds device and inode together, since inode numbers are unique only within one file system.
    // Entries stay after a folder is left.
    std::set<std::pair<dev_t, ino_t>> entered;
    // Takes over `fd`: it is closed here when the folder is not entered, else it belongs to the
    // DIR and ends with closedir.
    auto enter = [&](int fd, std::string prefix) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !entered.insert({info.st_dev, info.st_ino}).second) {
            ::close(fd);
            return;
        }
        DIR *dir = ::fdopendir(fd);
        if (dir == nullptr) {
            auto error = last_error();
            ::close(fd);
            on_unlisted(prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1), error);
            return;
        }
        levels.push_back({dir, std::move(prefix)});
    };

    // Opened anew because fd_ is an O_PATH descriptor, which cannot be listed, and because
    // closedir closes the one it is given.
    int root = open_retrying(fd_, ".", O_RDONLY | O_DIRECTORY);
    if (root < 0) {
        on_unlisted("", last_error());
        return;
    }
    enter(root, "");
    while (!levels.empty()) {
        auto &level = levels.back();
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        dirent *entry = ::readdir(level.dir);
        if (entry == nullptr) {
            if (errno != 0)
                on_unlisted(level.prefix.empty() ? level.prefix
                                                 : level.prefix.substr(0, level.prefix.size() - 1),
                            last_error());
            ::closedir(level.dir);
            levels.pop_back();
            continue;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // An entry that has vanished since it was listed is passed over. Links are not followed
        // here, so they match neither branch below.
        if (::fstatat(::dirfd(level.dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::string relative = level.prefix + std::string(name);
        if (S_ISREG(info.st_mode)) {
            on_file(relative);
        } else if (S_ISDIR(info.st_mode)) {
            // The entry may have been replaced since fstatat; these flags make the open fail if it
            // is now a link or a file.
            int fd = open_retrying(::dirfd(level.dir), entry->d_name,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd < 0) {
                on_unlisted(relative, last_error());
                continue;
            }
            enter(fd, relative + "/"); // `level` may move: nothing of it is used after this
        }
    }
}

} // namespace vx::platform
