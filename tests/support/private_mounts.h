// Mounts that only a test sees: a thread of its own leaves the process's mount namespace for a
// private copy, so what it mounts there (a tmpfs, a bind mount) is invisible to every other
// thread and process and goes away with the thread. Making one needs the right to mount (root in
// CI); where it is missing the test fails with the reason.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vx::testing {

// Runs `body` on a thread in a private mount namespace and waits for it. The answer is empty, or
// why the namespace could not be made (then `body` did not run).
std::string in_private_mounts(const std::function<void()> &body);

// In such a thread: mounts `source` (a folder or a file) again at `target`, or a fresh tmpfs at
// the folder `target`. The answer is empty, or the system's reason for failing.
std::string bind_mount(const std::filesystem::path &source, const std::filesystem::path &target);
std::string mount_tmpfs(const std::filesystem::path &target);

} // namespace vx::testing
