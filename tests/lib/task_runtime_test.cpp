// The task runtime's teardown: a command task still running while the runtime is destroyed can
// hand work to the blocking pool and gets its result.
#include "lib/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

TEST(TaskRuntimeDeathTest, ARunningTaskCanStillUseTheBlockingPoolDuringTeardown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20); // a teardown that hangs fails too
            std::atomic<bool> destroying{false};
            std::atomic<int> result{0};
            auto runtime = std::make_unique<vx::TaskRuntime>(2);
            auto *rt = runtime.get();
            runtime->spawn([&] {
                while (!destroying) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                result = rt->run_blocking([] { return 42; }).get();
            });
            destroying = true;
            runtime.reset();
            std::_Exit(result == 42 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
