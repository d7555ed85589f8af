// POSIX processes: posix_spawn (no shell) in a new session, a pidfd per child for waiting and
// signalling, and /proc for asking whether any process is alive.
#include "platform/process.h"
#include "platform/spawn_setup_posix.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

// glibc 2.36's header lacks the C linkage block.
extern "C" {
#include <sys/pidfd.h>
}

extern char **environ;

namespace vx::platform {

struct ChildProcess::Impl {
    pid_t pid = 0;
    int pidfd = -1;      // -1 when the kernel gave none; the plain id is used then
    std::mutex mutex;    // held while reaping and while signalling, so a reaped id is never hit
    bool reaped = false; // guarded by mutex
    bool wait_started = false; // only touched by the handle's owner

    ~Impl();
};

namespace {

using posix::SpawnSetup;

// Children started here whose handle still lives, so kill_process can use their pidfd. Never
// destroyed: the background reaper of a dropped handle may still remove its child while the
// program exits.
struct Children {
    std::mutex mutex;
    std::unordered_map<pid_t, std::weak_ptr<ChildProcess::Impl>> by_pid;
};
Children &children() {
    static auto *registry = new Children;
    return *registry;
}

std::shared_ptr<ChildProcess::Impl> find_child(pid_t pid) {
    std::lock_guard lock(children().mutex);
    auto it = children().by_pid.find(pid);
    return it == children().by_pid.end() ? nullptr : it->second.lock();
}

int wait_id(const ChildProcess::Impl &impl, siginfo_t &info, int options) {
    idtype_t type = impl.pidfd >= 0 ? P_PIDFD : P_PID;
    id_t id = impl.pidfd >= 0 ? static_cast<id_t>(impl.pidfd) : static_cast<id_t>(impl.pid);
    for (;;) {
        info = {};
        if (::waitid(type, id, &info, options) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

std::expected<ExitStatus, OsError> wait_for(ChildProcess::Impl &impl) {
    siginfo_t info{};
    // Wait without reaping first: the id stays ours, and a kill racing with the end cannot reach
    // another process that received the same id.
    int error = wait_id(impl, info, WEXITED | WNOWAIT);
    std::lock_guard lock(impl.mutex);
    if (error == 0)
        error = wait_id(impl, info, WEXITED);
    impl.reaped = true;
    if (error != 0)
        return std::unexpected(OsError{error, os_error_text(error)});
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
        status.code = 128 + info.si_status;
    }
    return status;
}

bool starts_with_mz(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

std::vector<std::string> child_environment(const ProcessSpec &spec) {
    std::unordered_set<std::string> replaced;
    for (const auto &[name, value] : spec.extra_env)
        replaced.insert(name);
    std::vector<std::string> env;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (replaced.contains(std::string(text.substr(0, eq))))
            continue;
        env.emplace_back(text);
    }
    for (const auto &[name, value] : spec.extra_env)
        env.push_back(name + "=" + value);
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (auto &text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildProcess::Impl::~Impl() {
    if (pidfd >= 0)
        ::close(pidfd);
    std::lock_guard lock(children().mutex);
    auto it = children().by_pid.find(pid);
    if (it != children().by_pid.end() && it->second.expired())
        children().by_pid.erase(it);
}

ChildProcess::ChildProcess(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess &&) noexcept = default;
ChildProcess &ChildProcess::operator=(ChildProcess &&) noexcept = default;

ChildProcess::~ChildProcess() {
    if (!impl_ || impl_->wait_started)
        return;
    // Nobody will wait for it: reap it in the background when it ends, never end it.
    try {
        std::thread([impl = impl_] { (void)wait_for(*impl); }).detach();
    } catch (...) {
        // Without a thread the process stays a zombie after its end; it is still not ended here.
    }
}

std::uint32_t ChildProcess::pid() const {
    return impl_ ? static_cast<std::uint32_t>(impl_->pid) : 0;
}

std::expected<ExitStatus, OsError> ChildProcess::wait() {
    if (!impl_)
        return std::unexpected(OsError{ECHILD, os_error_text(ECHILD)});
    impl_->wait_started = true;
    return wait_for(*impl_);
}

std::expected<ChildProcess, OsError> start_process(const ProcessSpec &spec) {
    std::error_code ec;
    auto program = std::filesystem::absolute(spec.program, ec);
    if (ec)
        return std::unexpected(OsError{ec.value(), os_error_text(ec.value())});

    std::vector<std::string> argv;
    std::filesystem::path executable = program;
    if (is_windows_program(program)) {
        auto wine = find_on_path("wine");
        if (!wine)
            return std::unexpected(OsError{std::nullopt,
                                           "wine, which starts Windows programs, was not "
                                           "found on the PATH"});
        executable = *wine;
        argv.push_back(wine->string());
    }
    argv.push_back(program.string());
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    auto env = child_environment(spec);
    auto argv_ptrs = pointers(argv);
    auto env_ptrs = pointers(env);

    SpawnSetup setup;
    setup.start_apart();
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!spec.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir.c_str());
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr,
                              argv_ptrs.data(), env_ptrs.data());
    if (error != 0)
        return std::unexpected(OsError{error, os_error_text(error)});

    auto impl = std::make_shared<ChildProcess::Impl>();
    impl->pid = pid;
    // The child is ours and not yet reaped, so its id cannot have been reused in between.
    impl->pidfd = ::pidfd_open(pid, 0);
    {
        std::lock_guard lock(children().mutex);
        children().by_pid[pid] = impl;
    }
    return ChildProcess(std::move(impl));
}

bool is_windows_program(const std::filesystem::path &program) {
    return starts_with_mz(program);
}

bool is_valid_pid(std::uint32_t pid) {
    return pid >= 1 && pid <= static_cast<std::uint32_t>(INT_MAX);
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

bool is_process_alive(std::uint32_t pid) {
    if (!is_valid_pid(pid))
        return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return false;
    bool own_process = false; // a thread id also has an entry; only a process's own id counts
    bool running = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) {
            auto state = line.find_first_not_of(" \t", 6);
            running = state != std::string::npos && line[state] != 'Z' && line[state] != 'X';
        } else if (line.starts_with("Tgid:")) {
            own_process = std::strtoul(line.c_str() + 5, nullptr, 10) == pid;
        }
    }
    return own_process && running;
}

std::expected<void, KillError> kill_process(std::uint32_t pid) {
    if (!is_valid_pid(pid))
        return std::unexpected(KillError{true, "invalid process id " + std::to_string(pid)});
    auto target = static_cast<pid_t>(pid);
    int result = 0;
    if (auto child = find_child(target)) {
        std::lock_guard lock(child->mutex);
        if (child->reaped)
            return std::unexpected(KillError{false, os_error_text(ESRCH)});
        result = child->pidfd >= 0 ? ::pidfd_send_signal(child->pidfd, SIGKILL, nullptr, 0)
                                   : ::kill(target, SIGKILL);
    } else {
        result = ::kill(target, SIGKILL);
    }
    if (result != 0)
        return std::unexpected(KillError{false, os_error_text(errno)});
    return {};
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char *path = std::getenv("PATH");
    if (path == nullptr || name.empty())
        return std::nullopt;
    std::string_view folders(path);
    for (;;) {
        auto colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

} // namespace vx::platform
