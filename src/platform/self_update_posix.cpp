// POSIX self-update primitives: /proc/self/exe, renameat2(RENAME_EXCHANGE), mkdtemp, fsync and
// execv after marking every descriptor close-on-exec.
#include "platform/self_update.h"

#include "platform/os_error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx::platform {

namespace {

// Wraps the system calls that put a new program folder in place and switch over to it. The folder
// functions share no state and report failures as text. replace_process flushes output, uses this
// helper to mark descriptors, resets signals and then calls execv; when execv fails, the process
// runs on with those changes in force.
void mark_descriptors_close_on_exec() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: walk the descriptor table.
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return;
    int own = ::dirfd(dir);
    while (auto *entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // atoi gives 0 for "." and "..", so the same test that spares the standard streams drops
        // them. The listing's own descriptor ends with closedir.
        if (fd > 2 && fd != own)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
}

} // namespace

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected("cannot resolve the launcher's executable: " + os_error_text(ec));
    return path;
}

std::expected<bool, std::string> exchange_folders(const std::filesystem::path &a,
                                                  const std::filesystem::path &b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    int error = errno;
    // EINVAL comes from a file system without the exchange, ENOSYS from a kernel without the call.
    // Others, such as ENOENT, are real failures.
    if (error == EINVAL || error == ENOSYS)
        return false;
    return std::unexpected(os_error_text(error));
}

std::expected<std::filesystem::path, std::string>
create_unique_folder(const std::filesystem::path &prefix) {
    auto pattern = prefix.string() + "XXXXXX";
    // mkdtemp writes the chosen characters over the X's in place, so `pattern` then holds the
    // final name.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(os_error_text(errno));
    return std::filesystem::path(pattern);
}

std::expected<void, std::string> sync_tree(const std::filesystem::path &folder) {
    auto sync_one = [](const std::filesystem::path &path) -> std::expected<void, std::string> {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return std::unexpected(path.string() + ": " + os_error_text(errno));
        int synced = ::fsync(fd);
        int error = errno;
        // The error of close counts only when fsync succeeded, so the first failure is the one
        // reported.
        if (::close(fd) != 0 && synced == 0) {
            synced = -1;
            error = errno;
        }
        if (synced != 0)
            return std::unexpected(path.string() + ": " + os_error_text(error));
        return {};
    };
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_symlink(ec))
            continue;
        if (auto synced = sync_one(it->path()); !synced)
            return synced;
    }
    if (ec)
        return std::unexpected(folder.string() + ": " + os_error_text(ec));
    // The iterator yields only what lies below `folder`, so the folder itself is synced here,
    // after its contents.
    return sync_one(folder);
}

std::string replace_process(const std::filesystem::path &program) {
    // Output still in stdio buffers lives in this process's memory and would be lost in the
    // switch.
    std::fflush(nullptr);
    mark_descriptors_close_on_exec();
    // Ignored signals and the blocked mask survive exec; a fresh start has neither.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            ::sigaction(sig, &reset, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::string path = program.string();
    char *const argv[] = {path.data(), nullptr};
    ::execv(path.c_str(), argv);
    return "cannot start " + path + ": " + os_error_text(errno);
}

} // namespace vx::platform
