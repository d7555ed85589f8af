// Single instance: the first claim listens, a later one hands its arguments over and is told to
// exit; a lock released by an ended instance is taken over.
#include "platform/single_instance.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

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
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() == 2; }));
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
