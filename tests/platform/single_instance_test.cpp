// Single instance: the first claim listens, a later one hands its arguments over and is told to
// exit; a lock released by an ended instance is taken over.
#include "platform/single_instance.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using vx::platform::claim_single_instance;
using vx::platform::HandedOver;
using vx::platform::InstanceMessage;
using vx::platform::InstanceServer;

TEST(SingleInstance, SecondClaimHandsOverArgumentsAndFolder) {
    vx::testing::TempDir dir;
    auto folder = dir.path() / "runtime" / "com.vexmoor.launcher";
    auto first = claim_single_instance(folder, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceMessage> received;
    std::get<0>(*first)->listen([&](InstanceMessage msg) {
        std::lock_guard lock(m);
        received.push_back(std::move(msg));
        cv.notify_all();
    });

    for (int i = 0; i < 2; ++i) {
        auto second = claim_single_instance(folder, {{"--flag", "", "x y"}, "/some/cwd"});
        ASSERT_TRUE(second) << second.error();
        EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, vx::testing::kWaitLimit, [&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].cwd, "/some/cwd");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--flag", "", "x y"}));
}

TEST(SingleInstance, EndedInstanceLeavesTheLockToTheNext) {
    vx::testing::TempDir dir;
    auto folder = dir.path() / "rt";
    {
        auto first = claim_single_instance(folder, {});
        ASSERT_TRUE(first);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    }
    auto next = claim_single_instance(folder, {});
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*next));
}

TEST(SingleInstance, HeldLockWithoutListenerTimesOutWithoutStartingASecondInstance) {
    vx::testing::TempDir dir;
    auto folder = dir.path() / "rt";
    auto first = claim_single_instance(folder, {});
    ASSERT_TRUE(first);
    // The first never listens (still starting): the later start gives up after its wait.
    auto second = claim_single_instance(folder, {}, std::chrono::milliseconds(200));
    ASSERT_FALSE(second);
}

TEST(SingleInstance, RefusesAFolderThatIsNotAFolder) {
    vx::testing::TempDir dir;
    auto folder = dir.path() / "file";
    { std::ofstream(folder) << "x"; }
    EXPECT_FALSE(claim_single_instance(folder, {}));
}

namespace {

// A connection to the running instance's socket made by hand, which sends what the test says.
struct RawClient {
    int fd = -1;
    explicit RawClient(const std::filesystem::path &socket) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient() {
        if (fd >= 0)
            ::close(fd);
    }
    bool send_byte() { return fd >= 0 && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; }
    // Whether the server closed this connection (end of stream or reset).
    bool closed_by_server() {
        char c;
        auto n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

struct Listening {
    vx::testing::TempDir dir;
    std::filesystem::path folder = dir.path() / "rt";
    std::unique_ptr<InstanceServer> server;
    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceMessage> received;

    explicit Listening(vx::platform::InstanceLimits limits = {}) {
        auto claim = claim_single_instance(folder, {}, std::chrono::seconds(5), limits);
        server = std::move(std::get<0>(*claim));
        server->listen([this](InstanceMessage msg) {
            std::lock_guard lock(m);
            received.push_back(std::move(msg));
            cv.notify_all();
        });
    }
    std::filesystem::path socket() const { return folder / "instance.sock"; }
};

} // namespace

TEST(SingleInstance, IdleAndTricklingConnectionsDoNotKeepASecondStartFromHandingOver) {
    Listening running;
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<RawClient>(running.socket()));
    RawClient trickler(running.socket());
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop && trickler.send_byte())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    auto second =
        claim_single_instance(running.folder, {{"again"}, "/cwd"}, std::chrono::seconds(3));
    stop = true;
    trickle.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    std::unique_lock lock(running.m);
    ASSERT_TRUE(running.cv.wait_for(lock, vx::testing::kWaitLimit,
                                    [&] { return !running.received.empty(); }));
    EXPECT_EQ(running.received[0].args, std::vector<std::string>{"again"});
}

TEST(SingleInstance, AConnectionThatNeverFinishesIsDroppedAtItsDeadline) {
    Listening running({std::chrono::milliseconds(200), 64});
    RawClient trickler(running.socket());
    ASSERT_GE(trickler.fd, 0);
    // A byte every 20 ms until the server closes the connection.
    EXPECT_TRUE(vx::testing::eventually(
        [&] {
            trickler.send_byte();
            return trickler.closed_by_server();
        },
        vx::testing::kWaitLimit, std::chrono::milliseconds(20)));
    EXPECT_TRUE(running.received.empty());
}
