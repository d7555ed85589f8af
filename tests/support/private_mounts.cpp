// Private mount namespaces for tests: unshare(CLONE_NEWNS) on one thread, every mount made private
// there so that nothing propagates back.
#include "tests/support/private_mounts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace vx::testing {

namespace {

std::string failure(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string in_private_mounts(const std::function<void()> &body) {
    std::string refusal;
    // The namespace belongs to this thread alone, and ends with it.
    std::thread worker([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            refusal = failure("cannot make a private mount namespace (unshare)");
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refusal = failure("cannot make the mounts private");
            return;
        }
        body();
    });
    worker.join();
    return refusal;
}

std::string bind_mount(const std::filesystem::path &source, const std::filesystem::path &target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failure("cannot bind " + source.string() + " to " + target.string());
    return {};
}

std::string mount_tmpfs(const std::filesystem::path &target) {
    if (::mount("vx-test", target.c_str(), "tmpfs", 0, "size=1m") != 0)
        return failure("cannot mount a tmpfs on " + target.string());
    return {};
}

} // namespace vx::testing
