// Single instance: the first claim listens, a later one hands its arguments over and is told to
// exit; a lock released by an ended instance is taken over.
#include "platform/single_instance.h"
#include "platform/user_dirs.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <poll.h>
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

// Claims the same folder three times within one process: the first claim becomes the server, and
// the two later ones find it listening and hand over.
TEST(SingleInstance, SecondClaimHandsOverArgumentsAndFolder) {
    vx::testing::TempDir dir;
    // Declared before the server, whose listening thread uses them until it is destroyed.
    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceMessage> received;
    auto folder = dir.path() / "runtime" / "com.vexmoor.launcher";
    // Neither "runtime" nor the folder in it exists yet; the claim makes them.
    auto first = claim_single_instance(folder, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    EXPECT_EQ(mode_of(folder), 0700u);

    // The callback runs on the server's listening thread, so the vector is shared with the test
    // and is touched only under the mutex.
    std::get<0>(*first)->listen([&](InstanceMessage msg) {
        std::lock_guard lock(m);
        received.push_back(std::move(msg));
        cv.notify_all();
    });

    for (int i = 0; i < 2; ++i) {
        // The empty argument and the one with a blank have to arrive as they are. The second round
        // shows that the server goes on listening after a handover.
        auto second = claim_single_instance(folder, {{"--flag", "", "x y"}, "/some/cwd"});
        ASSERT_TRUE(second) << second.error();
        EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    }
    std::unique_lock lock(m);
    // The predicate is checked before the first wait, so messages that came earlier are not lost.
    // The lock stays held while the vector is read below.
    ASSERT_TRUE(cv.wait_for(lock, vx::testing::kWaitLimit, [&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].cwd, "/some/cwd");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--flag", "", "x y"}));
}

TEST(SingleInstance, EndedInstanceLeavesTheLockToTheNext) {
    vx::testing::TempDir dir;
    auto folder = dir.path() / "rt";
    {
        // The server is destroyed at the end of this block, which gives up the lock although
        // listen() was never called.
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
    // An error and not a server: the first claim still holds the lock, so taking over would mean
    // two instances.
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
    // Stays -1 when the connection could not be made; each user of it has to allow for that.
    int fd = -1;
    explicit RawClient(const std::filesystem::path &socket) {
        // Without blocking, a connect to a socket whose queue is full fails at once instead of
        // holding up the test.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and at most one byte less than its size is copied, so the path
        // always ends in a NUL.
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
    // MSG_NOSIGNAL turns a send to a closed connection into an error; the SIGPIPE it would raise
    // otherwise ends the whole test program.
    bool send_byte() { return fd >= 0 && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; }
    // Sends `bytes`, ends this side, and returns what the server answers before it closes.
    std::string send_and_finish(std::string_view bytes) {
        // A partly sent message counts as not sent, since the answer to it would mean nothing.
        if (fd < 0 || ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                          static_cast<ssize_t>(bytes.size()))
            return "(not sent)";
        ::shutdown(fd, SHUT_WR);
        std::string answer;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Waits up to ten seconds for each piece. The "(no end)" mark keeps a server that
            // answers but does not close from passing for one that does.
            if (::poll(&p, 1, 10000) <= 0)
                return answer + "(no end)";
            char buf[16];
            auto n = ::recv(fd, buf, sizeof buf, 0);
            // Woken with nothing to read, or interrupted: poll again.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Zero is the end of the stream; other errors, such as a reset, end the answer too.
            if (n <= 0)
                return answer;
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Whether the server closed this connection (end of stream or reset).
    bool closed_by_server() {
        // Reads a byte if there is one, so it suits connections on which no answer is expected.
        // EAGAIN means still open with nothing to read.
        char c;
        auto n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

// A running instance for the tests below: claims a fresh folder, listens, and gathers the messages
// under the mutex.
struct Listening {
    vx::testing::TempDir dir;
    std::filesystem::path folder = dir.path() / "rt";
    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceMessage> received;
    // Last, so that it is destroyed first: its listening thread uses the members above until then.
    std::unique_ptr<InstanceServer> server;

    explicit Listening(vx::platform::InstanceLimits limits = {}) {
        auto claim = claim_single_instance(folder, {}, std::chrono::seconds(5), limits);
        // Throws if the claim handed over instead, and so fails the test.
        server = std::move(std::get<0>(*claim));
        server->listen([this](InstanceMessage msg) {
            std::lock_guard lock(m);
            received.push_back(std::move(msg));
            cv.notify_all();
        });
    }
    std::filesystem::path socket() const { return folder / "instance.sock"; }
    // Waits until `n` messages have come.
    bool wait_received(std::size_t n) {
        std::unique_lock lock(m);
        // Asks for at least n, so further messages do not make the wait fail.
        return cv.wait_for(lock, vx::testing::kWaitLimit, [&] { return received.size() >= n; });
    }
    // Hands out a copy made under the lock, so the caller can read it while the listening thread
    // goes on adding.
    std::vector<InstanceMessage> messages() {
        std::lock_guard lock(m);
        return received;
    }
};

} // namespace

// The held connections outlast the test (their deadline is an hour): only connections read side
// by side, the oldest dropped past the limit, let the second start through.
TEST(SingleInstance, IdleAndTricklingConnectionsDoNotKeepASecondStartFromHandingOver) {
    // An hour's deadline and a limit of 64 connections.
    Listening running({std::chrono::hours(1), 64});
    // Held by pointer, because a copied RawClient would close the same descriptor a second time.
    // They stay open until the test ends, and 200 attempts go well past the limit of 64.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<RawClient>(running.socket()));
    RawClient trickler(running.socket());
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // Ends as well when a send fails, which happens once the server has dropped this
        // connection.
        while (!stop && trickler.send_byte())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    auto second =
        claim_single_instance(running.folder, {{"again"}, "/cwd"}, vx::testing::kWaitLimit);
    // The thread is stopped and joined before the first assertion that can return, since
    // destroying a joinable thread ends the program.
    stop = true;
    trickle.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    ASSERT_TRUE(running.wait_received(1));
    EXPECT_EQ(running.messages()[0].args, std::vector<std::string>{"again"});
}

TEST(SingleInstance, AConnectionThatNeverFinishesIsDroppedAtItsDeadline) {
    // With a byte every 20 ms, about ten arrive within the 200 ms. A deadline that began anew with
    // each byte would not be reached.
    Listening running({std::chrono::milliseconds(200), 64});
    RawClient trickler(running.socket());
    // On a descriptor of -1 recv() fails with EBADF, which closed_by_server() would count as
    // closed, and the test would pass without a connection.
    ASSERT_GE(trickler.fd, 0);
    // A byte every 20 ms until the server closes the connection.
    EXPECT_TRUE(vx::testing::eventually(
        [&] {
            trickler.send_byte();
            return trickler.closed_by_server();
        },
        vx::testing::kWaitLimit, std::chrono::milliseconds(20)));
    EXPECT_TRUE(running.messages().empty());
}

TEST(SingleInstance, AConnectionThatEndsWithoutAWholeMessageIsNoStart) {
    Listening running;
    using namespace std::string_literals;
    struct Case {
        const char *what;
        std::string bytes;
    };
    // A message is the folder and then each argument, each ended by a NUL. The first two cases
    // lack the NUL after the folder, the third the one after "--fla". The s suffix keeps a NUL
    // inside a literal from cutting it short.
    const Case cut_short[] = {
        {"nothing at all", ""},
        {"a folder cut short", "/cw"},
        {"an argument cut short", "/cwd\0--fla"s},
    };
    for (const auto &c : cut_short) {
        RawClient client(running.socket());
        EXPECT_EQ(client.send_and_finish(c.bytes), "") << c.what << ": closed unanswered";
    }
    RawClient whole(running.socket());
    // Splits into the folder "/cwd", the argument "--flag" and, from the last NUL alone, an empty
    // argument.
    EXPECT_EQ(whole.send_and_finish("/cwd\0--flag\0\0"s), "ok");
    ASSERT_TRUE(running.wait_received(1));
    // The server closed each of the connections above before the whole one came.
    auto messages = running.messages();
    // Exactly one: the cut-off messages were not passed on in any form.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].cwd, "/cwd");
    EXPECT_EQ(messages[0].args, (std::vector<std::string>{"--flag", ""}));
}

TEST(SingleInstance, TheFolderMustBeAFolderOfThisUserAndIsMadeOwnerOnly) {
    vx::testing::TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    vx::testing::write_file(dir / "file", "x");
    // The link is refused even though it leads to a folder that this user owns, so the check is on
    // the entry itself and not on its target.
    for (const char *name : {"link", "file"}) {
        auto claim = claim_single_instance(dir / name, {});
        ASSERT_FALSE(claim) << name;
        EXPECT_EQ(claim.error(), "the instance folder " + (dir / name).string() +
                                     " is not a folder owned by this user");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere")) << "nothing made through the link";

    std::filesystem::create_directories(dir / "loose");
    // A folder of this user that is open to all (0777) is not refused but narrowed to its owner.
    std::filesystem::permissions(dir / "loose", std::filesystem::perms::all);
    auto claim = claim_single_instance(dir / "loose", {});
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_EQ(mode_of(dir / "loose"), 0700u);
}

TEST(SingleInstance, AFolderWithAPathLongerThanASocketAddressStillHandsOver) {
    vx::testing::TempDir dir;
    // A Unix socket address holds 108 bytes of path on Linux, and the first folder name alone has
    // 120. Both the server and the later start therefore have to reach the socket without putting
    // its full path in the address.
    auto folder = dir / std::string(120, 'f') / "com.vexmoor.launcher";
    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceMessage> received;
    auto first = claim_single_instance(folder, {});
    ASSERT_TRUE(first) << first.error();
    std::get<0>(*first)->listen([&](InstanceMessage msg) {
        std::lock_guard lock(m);
        received.push_back(std::move(msg));
        cv.notify_all();
    });
    auto second = claim_single_instance(folder, {{"x"}, "/cwd"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, vx::testing::kWaitLimit, [&] { return received.size() == 1; }));
}

TEST(SingleInstance, WithoutARuntimeFolderItLiesInTheDataFolderThatNoOtherUserCanTake) {
    vx::testing::TempDir dir;
    // Unset rather than empty, so the runtime folder has to come from elsewhere.
    vx::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    vx::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    vx::testing::ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
    // Any fixed name in the shared temporary folder can be taken first by another user.
    std::filesystem::create_directories(dir / "tmp");
    auto fixed = "com.vexmoor.launcher-" + std::to_string(::getuid());
    // Takes the name in advance, as another user could. A fallback to that name would meet this
    // link, and the claim below would fail as it does for any link.
    std::filesystem::create_symlink(dir / "tmp", dir / "tmp" / fixed);

    auto dirs = vx::platform::resolve_user_dirs("com.vexmoor.launcher");
    ASSERT_TRUE(dirs) << dirs.error();
    EXPECT_EQ(dirs->runtime, dir / "data" / "com.vexmoor.launcher" / "instance");
    auto claim = claim_single_instance(dirs->runtime, {});
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*claim));
    // Each level made on the way down is checked, since whoever can write to a parent folder can
    // replace what lies in it.
    for (const auto &made : {dir / "data", dir / "data" / "com.vexmoor.launcher", dirs->runtime})
        EXPECT_EQ(mode_of(made), 0700u) << made;
}
