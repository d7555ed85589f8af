// One running launcher per user: a lock file and a local socket in the per-user runtime folder.
// The first start holds the lock and listens; a later start finds the lock taken, hands its
// arguments and working folder to the first over the socket and is told to exit. Works without
// any session bus.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vx::platform {

struct InstanceMessage {
    std::vector<std::string> args;
    std::string cwd;
};

// How the running instance treats connections to its socket. They are read side by side, so one
// that trickles or sends nothing never holds up another; each is dropped when its whole message
// has not come within `connection_deadline` of its arrival, and past `max_connections` the oldest
// is dropped to make room for a new one. A connection that ends without a whole message (nothing
// at all, or a message cut short) is dropped unanswered: it is no start.
struct InstanceLimits {
    std::chrono::milliseconds connection_deadline{2000};
    std::size_t max_connections = 64;
};

// Held by the running instance: the lock and the listening socket.
class InstanceServer {
public:
    // Takes over the descriptors of the instance folder, the lock and the listening socket.
    InstanceServer(int folder_fd, int lock_fd, int listen_fd, InstanceLimits limits = {});
    ~InstanceServer();
    InstanceServer(const InstanceServer &) = delete;
    InstanceServer &operator=(const InstanceServer &) = delete;

    // Starts answering later starts; `on_message` runs on the listening thread.
    void listen(std::function<void(InstanceMessage)> on_message);

private:
    void serve();

    int folder_fd_;
    int lock_fd_;
    int listen_fd_;
    int wake_[2] = {-1, -1};
    InstanceLimits limits_;
    std::function<void(InstanceMessage)> on_message_;
    std::thread thread_;
};

struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceServer>, HandedOver>;

// Becomes the running instance, or hands `mine` over to the one that runs. The folder is created
// owner-only (its missing parents too); it must be a folder of this user, not a link, and is
// made owner-only when it is not. Lock and socket are reached through the folder as checked, so
// the length of its path does not matter.
std::expected<InstanceClaim, std::string>
claim_single_instance(const std::filesystem::path &folder, const InstanceMessage &mine,
                      std::chrono::milliseconds handover_timeout = std::chrono::seconds(5),
                      InstanceLimits limits = {});

// This process's arguments (without the program) and working folder.
InstanceMessage current_instance_message();

} // namespace vx::platform
