// Single instance over flock(2) and an AF_UNIX stream socket. The socket only accepts peers of
// the same user (SO_PEERCRED) and a bounded message: arguments and folder joined by NUL bytes.
// Both sides use non-blocking sockets and poll(2) with deadlines, so neither waits on a peer for
// ever; the server reads every connection side by side.
#include "platform/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

std::string errno_text(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

std::expected<void, std::string> prepare_folder(const std::filesystem::path &folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_text("mkdir"));
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return std::unexpected(errno_text("stat"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected("the instance folder " + folder.string() +
                               " is not a folder owned by this user");
    if ((st.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(errno_text("chmod"));
    return {};
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto &s = path.native();
    if (s.size() >= sizeof addr.sun_path)
        return std::unexpected("the instance socket path is too long: " + s);
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

std::string encode(const InstanceMessage &m) {
    std::string out = m.cwd;
    for (const auto &a : m.args) {
        out.push_back('\0');
        out += a;
    }
    return out;
}

InstanceMessage decode(const std::string &data) {
    InstanceMessage m;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        auto end = data.find('\0', start);
        auto part = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first)
            m.cwd = part;
        else
            m.args.push_back(part);
        first = false;
        if (end == std::string::npos)
            break;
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
    if (data.size() > kMaxMessage)
        data.resize(kMaxMessage);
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

InstanceServer::InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                               InstanceLimits limits)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)),
      limits_(limits) {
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
    unlink(socket_path_.c_str());
    if (wake_[0] >= 0)
        close(wake_[0]), close(wake_[1]);
    close(lock_fd_);
}

void InstanceServer::listen(std::function<void(InstanceMessage)> on_message) {
    on_message_ = std::move(on_message);
    thread_ = std::thread([this] { serve(); });
}

namespace {

struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string data;
};

enum class ReadState { Waiting, Complete, Dropped };

// Reads what a connection has sent so far; complete once the peer has shut down its side.
ReadState read_available(Connection &c) {
    char buf[4096];
    while (true) {
        auto n = recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadState::Waiting;
        if (n < 0)
            return ReadState::Dropped;
        if (n == 0)
            return ReadState::Complete;
        c.data.append(buf, static_cast<std::size_t>(n));
        if (c.data.size() > kMaxMessage)
            return ReadState::Dropped;
    }
}

} // namespace

void InstanceServer::serve() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    auto drop = [](Connection &c) { close(c.fd); };
    while (true) {
        fds.clear();
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({wake_[0], POLLIN, 0}); // without a wake pipe (fd -1) poll skips it
        auto timeout = -1;
        for (const auto &c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            int left = ms_until(c.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (fds[1].revents & POLLIN))
            break;

        std::vector<InstanceMessage> received;
        auto now = Clock::now();
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            auto &c = connections[i];
            auto state = ReadState::Waiting;
            if (r > 0 && fds[i + 2].revents != 0)
                state = read_available(c);
            if (state == ReadState::Complete) {
                const char *ack = kAck;
                send(c.fd, ack, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
                received.push_back(decode(c.data));
                drop(c);
            } else if (state == ReadState::Dropped || now >= c.deadline) {
                drop(c);
            } else {
                kept.push_back(std::move(c));
            }
        }
        connections = std::move(kept);

        if (r > 0 && (fds[0].revents & POLLIN)) {
            while (true) {
                int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0 && errno == EINTR)
                    continue;
                if (client < 0)
                    break;
                if (!same_user(client)) {
                    close(client);
                    continue;
                }
                if (connections.size() >= std::max<std::size_t>(limits_.max_connections, 1)) {
                    drop(connections.front());
                    connections.erase(connections.begin());
                }
                connections.push_back({client, Clock::now() + limits_.connection_deadline, {}});
            }
        }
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
    for (auto &c : connections)
        drop(c);
}

std::expected<InstanceClaim, std::string>
claim_single_instance(const std::filesystem::path &folder, const InstanceMessage &mine,
                      std::chrono::milliseconds handover_timeout, InstanceLimits limits) {
    if (auto ok = prepare_folder(folder); !ok)
        return std::unexpected(ok.error());
    auto lock_path = folder / "instance.lock";
    auto socket_path = folder / "instance.sock";
    auto addr = socket_address(socket_path);
    if (!addr)
        return std::unexpected(addr.error());

    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0)
        return std::unexpected(errno_text("open instance lock"));
    auto deadline = std::chrono::steady_clock::now() + handover_timeout;
    while (true) {
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            unlink(socket_path.c_str()); // left by a run that ended abnormally
            int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listen_fd < 0) {
                close(lock_fd);
                return std::unexpected(errno_text("socket"));
            }
            if (bind(listen_fd, reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr) != 0 ||
                ::listen(listen_fd, SOMAXCONN) != 0) {
                auto text = errno_text("bind instance socket");
                close(listen_fd);
                close(lock_fd);
                return std::unexpected(text);
            }
            return InstanceClaim(
                std::make_unique<InstanceServer>(lock_fd, listen_fd, socket_path, limits));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            auto text = errno_text("flock");
            close(lock_fd);
            return std::unexpected(text);
        }
        auto handed = try_hand_over(*addr, mine, deadline);
        if (!handed) {
            close(lock_fd);
            return std::unexpected(handed.error());
        }
        if (*handed) {
            close(lock_fd);
            return InstanceClaim(HandedOver{});
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            close(lock_fd);
            return std::unexpected(std::string("the running instance did not answer"));
        }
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
