// The poisonable lock's non-waiting entry.
#include "lib/guarded.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

TEST(PoisonableMutex, TryWithNeverWaitsAndHonoursPoison) {
    vx::PoisonableMutex lock;
    auto free_run = lock.try_with([] { return 7; });
    // The result has two layers: the outer one is empty when the lock is held elsewhere, the inner
    // one holds either the value or the poison error. Hence the double dereference.
    ASSERT_TRUE(free_run && *free_run);
    EXPECT_EQ(**free_run, 7);

    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        (void)lock.with([&] {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // The holder must be inside its callback before the next try, or try_with could take the free
    // lock and run.
    holding.get_future().wait();
    EXPECT_FALSE(lock.try_with([] { return 1; })) << "held elsewhere: no wait, no run";
    release.set_value();
    holder.join();

    EXPECT_THROW((void)lock.try_with([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    auto poisoned = lock.try_with([] { return 1; });
    ASSERT_TRUE(poisoned);
    EXPECT_EQ(poisoned->error(), vx::kPoisonedLockText);
}
