// Single instance over flock(2) and an AF_UNIX stream socket. The socket only accepts peers of
// the same user (SO_PEERCRED) and a bounded message: the folder and each argument, each ended by
// a NUL byte, so a message cut short is told from a whole one. Both sides use non-blocking sockets
// and poll(2) with deadlines, so neither waits on a peer for ever; the server reads every
// connection side by side. Lock and socket are reached through a descriptor of the checked folder.
#include "platform/single_instance.h"

#include "platform/atomic_file.h"
#include "platform/unique_fd_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr char kAck[] = "ok";
constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";

std::string errno_text(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Makes the folder (owner-only, parents too) and opens it as it is checked: a folder of this
// user, not a link, then made owner-only if it was not.
std::expected<UniqueFd, std::string> open_folder(const std::filesystem::path &folder) {
    if (folder.native().find('\0') != std::string::npos)
        return std::unexpected("the instance folder path holds a NUL character");
    (void)create_dirs(folder.parent_path());
    if (mkdir(folder.c_str(), kPrivateDirMode) != 0 && errno != EEXIST)
        return std::unexpected(errno_text("mkdir"));
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected("the instance folder " + folder.string() +
                               " is not a folder owned by this user");
    if ((st.st_mode & 0077) != 0 && fchmod(fd.get(), kPrivateDirMode) != 0)
        return std::unexpected(errno_text("chmod"));
    return fd;
}

// The socket's address through the folder's descriptor: short whatever the folder's path, and
// always the folder that was checked.
sockaddr_un socket_address(int folder_fd) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", folder_fd,
                  kSocketName);
    return addr;
}

// Each field ended by a NUL byte. Arguments that would pass the bound are left out: a later
// start's arguments change nothing, its arrival is what counts.
std::string encode(const InstanceMessage &m) {
    std::string out = m.cwd.size() < kMaxMessage ? m.cwd : std::string();
    out.push_back('\0');
    for (const auto &a : m.args) {
        if (out.size() + a.size() + 1 > kMaxMessage)
            break;
        out += a;
        out.push_back('\0');
    }
    return out;
}

// None for a message that is empty or does not end with its last field's NUL.
std::optional<InstanceMessage> decode(const std::string &data) {
    if (data.empty() || data.back() != '\0')
        return std::nullopt;
    InstanceMessage m;
    for (std::size_t start = 0; start < data.size();) {
        auto end = data.find('\0', start);
        auto field = data.substr(start, end - start);
        if (start == 0)
            m.cwd = std::move(field);
        else
            m.args.push_back(std::move(field));
        start = end + 1;
    }
    return m;
}

bool wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Writes all of `data` to a non-blocking socket before `deadline`.
bool write_all(int fd, const char *data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        auto n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Clock::now() >= deadline || !wait_fd(fd, POLLOUT, ms_until(deadline)))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One attempt to hand over; false when nobody listens yet or the listener is full.
std::expected<bool, std::string> try_hand_over(const sockaddr_un &addr, const InstanceMessage &mine,
                                               Clock::time_point deadline) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::unexpected(errno_text("socket"));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // A full backlog answers EAGAIN at once instead of blocking; the caller tries again.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return false;
    if (!same_user(fd))
        return std::unexpected(std::string("the instance socket belongs to another user"));
    auto data = encode(mine);
    if (!write_all(fd, data.data(), data.size(), deadline))
        return false;
    shutdown(fd, SHUT_WR);
    char reply[8] = {};
    while (true) {
        if (!wait_fd(fd, POLLIN, std::max(ms_until(deadline), 1)))
            return false;
        auto n = recv(fd, reply, sizeof reply - 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return n >= 2 && std::strncmp(reply, kAck, 2) == 0;
    }
}

} // namespace

InstanceServer::InstanceServer(int folder_fd, int lock_fd, int listen_fd, InstanceLimits limits)
    : folder_fd_(folder_fd), lock_fd_(lock_fd), listen_fd_(listen_fd), limits_(limits) {
    if (pipe2(wake_, O_CLOEXEC) != 0)
        wake_[0] = wake_[1] = -1;
    fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
}

InstanceServer::~InstanceServer() {
    if (thread_.joinable()) {
        char c = 1;
        if (write(wake_[1], &c, 1) < 0) {
        }
        thread_.join();
    }
    close(listen_fd_);
    unlinkat(folder_fd_, kSocketName, 0);
    if (wake_[0] >= 0)
        close(wake_[0]), close(wake_[1]);
    close(lock_fd_);
    close(folder_fd_);
}

void InstanceServer::listen(std::function<void(InstanceMessage)> on_message) {
    on_message_ = std::move(on_message);
    thread_ = std::thread([this] { serve(); });
}

namespace {

struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;
    std::string data;
};

enum class ReadState { Waiting, Ended, Dropped };

// Reads what a connection has sent so far; ended once the peer has shut down its side.
ReadState read_available(Connection &c) {
    char buf[4096];
    while (true) {
        auto n = recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadState::Waiting;
        if (n < 0)
            return ReadState::Dropped;
        if (n == 0)
            return ReadState::Ended;
        c.data.append(buf, static_cast<std::size_t>(n));
        if (c.data.size() > kMaxMessage)
            return ReadState::Dropped;
    }
}

// Reads the connections that poll found ready and keeps those still waiting within their
// deadline. Whole messages are answered and returned; anything else that ended is dropped.
std::vector<InstanceMessage> read_connections(std::vector<Connection> &connections,
                                              const pollfd *ready) {
    std::vector<InstanceMessage> received;
    auto now = Clock::now();
    std::vector<Connection> kept;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        auto &c = connections[i];
        auto state =
            ready != nullptr && ready[i].revents != 0 ? read_available(c) : ReadState::Waiting;
        if (state == ReadState::Ended) {
            if (auto message = decode(c.data)) {
                send(c.fd.get(), kAck, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
                received.push_back(std::move(*message));
            }
        } else if (state == ReadState::Waiting && now < c.deadline) {
            kept.push_back(std::move(c));
        }
    }
    connections = std::move(kept);
    return received;
}

// Takes every pending connection of this user, dropping the oldest beyond the limit.
void accept_connections(int listen_fd, std::vector<Connection> &connections,
                        const InstanceLimits &limits) {
    while (true) {
        UniqueFd client(accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client.get() < 0 && errno == EINTR)
            continue;
        if (client.get() < 0)
            return;
        if (!same_user(client.get()))
            continue;
        if (connections.size() >= std::max<std::size_t>(limits.max_connections, 1))
            connections.erase(connections.begin());
        connections.push_back({std::move(client), Clock::now() + limits.connection_deadline, {}});
    }
}

} // namespace

void InstanceServer::serve() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({wake_[0], POLLIN, 0}); // without a wake pipe (fd -1) poll skips it
        auto timeout = -1;
        for (const auto &c : connections) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            int left = ms_until(c.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (fds[1].revents & POLLIN))
            break;
        auto received = read_connections(connections, r > 0 ? fds.data() + 2 : nullptr);
        if (r > 0 && (fds[0].revents & POLLIN))
            accept_connections(listen_fd_, connections, limits_);
        for (auto &message : received) {
            if (!on_message_)
                continue;
            try {
                on_message_(std::move(message));
            } catch (...) {
                // A failing handler loses this start's message, never the listener.
            }
        }
    }
}

namespace {

// The lock is taken: listens on a fresh socket in the folder.
std::expected<InstanceClaim, std::string>
become_instance(UniqueFd folder, UniqueFd lock, const sockaddr_un &addr, InstanceLimits limits) {
    unlinkat(folder.get(), kSocketName, 0); // left by a run that ended abnormally
    UniqueFd listen_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listen_fd.get() < 0)
        return std::unexpected(errno_text("socket"));
    if (bind(listen_fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd.get(), SOMAXCONN) != 0)
        return std::unexpected(errno_text("bind instance socket"));
    return InstanceClaim(std::make_unique<InstanceServer>(folder.release(), lock.release(),
                                                          listen_fd.release(), limits));
}

} // namespace

std::expected<InstanceClaim, std::string>
claim_single_instance(const std::filesystem::path &folder, const InstanceMessage &mine,
                      std::chrono::milliseconds handover_timeout, InstanceLimits limits) {
    auto folder_fd = open_folder(folder);
    if (!folder_fd)
        return std::unexpected(folder_fd.error());
    auto addr = socket_address(folder_fd->get());
    UniqueFd lock(openat(folder_fd->get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                         kPrivateFileMode));
    if (lock.get() < 0)
        return std::unexpected(errno_text("open instance lock"));
    auto deadline = std::chrono::steady_clock::now() + handover_timeout;
    while (true) {
        if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            return become_instance(std::move(*folder_fd), std::move(lock), addr, limits);
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(errno_text("flock"));
        auto handed = try_hand_over(addr, mine, deadline);
        if (!handed)
            return std::unexpected(handed.error());
        if (*handed)
            return InstanceClaim(HandedOver{});
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(std::string("the running instance did not answer"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

InstanceMessage current_instance_message() {
    InstanceMessage m;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool program = true;
    while (std::getline(in, arg, '\0')) {
        if (!program)
            m.args.push_back(arg);
        program = false;
    }
    std::error_code ec;
    m.cwd = std::filesystem::current_path(ec).string();
    return m;
}

} // namespace vx::platform
