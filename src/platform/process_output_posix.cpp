// run_with_output on POSIX: posix_spawnp with two pipes, a poll loop over the pipes and the
// child's pidfd, and a SIGKILL to the child's process group when the time limit passes, after
// which what the pipes still hold is read.
#include "platform/process_output.h"
#include "platform/spawn_setup_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36's header lacks the C linkage block.
extern "C" {
#include <sys/pidfd.h>
}

extern char **environ;

namespace vx::platform {

namespace {

using posix::SpawnSetup;

using Clock = std::chrono::steady_clock;

OsError os_error(int error) {
    return OsError{error, os_error_text(error)};
}

struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int value) : fd(value) {}
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

std::expected<void, int> make_pipe(Pipe &pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    pipe.read.fd = fds[0];
    pipe.write.fd = fds[1];
    return {};
}

// The started child until it is reaped; the destructor ends and reaps it on every early return.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(::pidfd_open(pid, 0)) {}
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        if (!reaped_) {
            kill_group();
            (void)reap();
        }
    }

    int pidfd() const { return pidfd_.fd; }

    // Whether the child has ended, without reaping it.
    bool has_ended() {
        siginfo_t info{};
        int result = pidfd_.fd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.fd), &info,
                                               WEXITED | WNOHANG | WNOWAIT)
                                    : ::waitid(P_PID, static_cast<id_t>(pid_), &info,
                                               WEXITED | WNOHANG | WNOWAIT);
        return result == 0 && info.si_pid != 0;
    }

    // The child leads its own process group (its own session), and its id cannot be taken by
    // another process before it is reaped, so the group id still names its group.
    void kill_group() {
        if (reaped_)
            return;
        ::kill(-pid_, SIGKILL);
        if (pidfd_.fd >= 0)
            ::pidfd_send_signal(pidfd_.fd, SIGKILL, nullptr, 0);
    }

    std::expected<ExitStatus, OsError> reap() {
        siginfo_t info{};
        int result;
        do {
            info = {};
            result = pidfd_.fd >= 0
                         ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.fd), &info, WEXITED)
                         : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
        } while (result != 0 && errno == EINTR);
        reaped_ = true;
        if (result != 0)
            return std::unexpected(os_error(errno));
        ExitStatus status;
        if (info.si_code == CLD_EXITED) {
            status.code = info.si_status;
        } else {
            status.signal = info.si_status;
            status.code = 128 + info.si_status;
        }
        return status;
    }

private:
    pid_t pid_;
    OwnedFd pidfd_;
    bool reaped_ = false;
};

std::expected<pid_t, int> spawn(const OutputRunSpec &spec, Pipe &out, Pipe &err) {
    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    std::vector<char *> argv_ptrs;
    for (auto &arg : argv)
        argv_ptrs.push_back(arg.data());
    argv_ptrs.push_back(nullptr);

    SpawnSetup setup;
    setup.start_apart();
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.fd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr,
                               argv_ptrs.data(), environ);
    if (error != 0)
        return std::unexpected(error);
    return pid;
}

int remaining_ms(Clock::time_point deadline, const OutputRunClock &clock) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// At most this much of each output is read after the time limit: what a pipe holds, unless a
// process outside the ended group still writes into it.
constexpr std::size_t kAfterLimitBytes = 1 << 20;

// Reads what an output's pipe holds now, without waiting: it came before the time limit passed,
// even when it came after the last look. A failed read ends it: the run has ended anyway.
void read_what_is_there(const OwnedFd &stream, std::string &sink) {
    std::size_t taken = 0;
    char buffer[4096];
    while (stream.fd >= 0 && taken < kAfterLimitBytes) {
        pollfd ready{stream.fd, POLLIN, 0};
        int found = ::poll(&ready, 1, 0);
        if (found < 0 && errno == EINTR)
            continue;
        if (found <= 0)
            return;
        ssize_t got = ::read(stream.fd, buffer, std::min(sizeof buffer, kAfterLimitBytes - taken));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        sink.append(buffer, static_cast<std::size_t>(got));
        taken += static_cast<std::size_t>(got);
    }
}

} // namespace

TestSeam<OutputRunClock> &output_run_clock_seam() {
    static TestSeam<OutputRunClock> seam(OutputRunClock(&Clock::now));
    return seam;
}

std::expected<OutputRun, OsError> run_with_output(const OutputRunSpec &spec,
                                                  Clock::duration limit) {
    Pipe out;
    Pipe err;
    if (auto made = make_pipe(out); !made)
        return std::unexpected(os_error(made.error()));
    if (auto made = make_pipe(err); !made)
        return std::unexpected(os_error(made.error()));
    // The limit counts from before the start: a program that ran before this thread looked at the
    // clock again would otherwise get more than its time.
    const auto clock = output_run_clock_seam().get();
    const auto deadline = clock() + limit;
    auto pid = spawn(spec, out, err);
    if (!pid)
        return std::unexpected(os_error(pid.error()));
    Child child(*pid);
    out.write.reset();
    err.write.reset();

    OutputRun run;
    std::array<OwnedFd *, 2> streams{&out.read, &err.read};
    std::array<std::string *, 2> sinks{&run.out, &run.err};
    bool ended = false;
    for (;;) {
        ended = ended || child.has_ended();
        if (ended && out.read.fd < 0 && err.read.fd < 0)
            break;
        const int wait_ms = remaining_ms(deadline, clock);
        if (wait_ms == 0)
            break;

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        std::array<int, 3> owner{};
        for (int i = 0; i < 2; ++i) {
            if (streams[i]->fd < 0)
                continue;
            fds[count] = {streams[i]->fd, POLLIN, 0};
            owner[count++] = i;
        }
        if (!ended && child.pidfd() >= 0) {
            fds[count] = {child.pidfd(), POLLIN, 0};
            owner[count++] = 2;
        }
        // Without a pidfd the end is looked for every 20 ms.
        const int timeout = child.pidfd() >= 0 || ended ? wait_ms : std::min(wait_ms, 20);
        int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0 || owner[i] == 2)
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[owner[i]]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                streams[owner[i]]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::unexpected(os_error(errno));
            }
        }
    }

    if (ended && out.read.fd < 0 && err.read.fd < 0) {
        auto status = child.reap();
        if (!status)
            return std::unexpected(status.error());
        run.finished = true;
        run.status = *status;
        return run;
    }
    child.kill_group();
    for (int i = 0; i < 2; ++i)
        read_what_is_there(*streams[i], *sinks[i]);
    out.read.reset();
    err.read.reset();
    (void)child.reap();
    return run;
}

} // namespace vx::platform
