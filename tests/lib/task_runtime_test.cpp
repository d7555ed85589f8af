// The task runtime: bounded command pools that queue what comes beyond their bound, short tasks
// that never wait behind long runs, and a teardown in which a running task can still hand work to
// the blocking pool and get its result.
#include "lib/task_runtime.h"
#include "tests/support/eventually.h"

#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Tasks that hold their worker until the test opens the latch, counting how many run at once.
class HeldTasks {
public:
    // The task keeps a pointer to this object, so the object must outlive the runtime that runs
    // it. Tests therefore declare it before the runtime.
    std::function<void()> task() {
        return [this] {
            std::unique_lock lock(mutex_);
            // Counting and taking the peak happen under one lock, so no overlap of tasks is
            // missed.
            peak_ = std::max(peak_, ++running_);
            changed_.notify_all();
            // Waiting releases the mutex, which lets further tasks enter and be counted. A task
            // that starts after open() finds the predicate true and goes straight through.
            changed_.wait(lock, [this] { return open_; });
            --running_;
            ++done_;
            changed_.notify_all();
        };
    }
    // Waits until `n` tasks run at the same time.
    bool wait_running(int n) {
        std::unique_lock lock(mutex_);
        // Waits for exactly n and gives false at the time limit. It cannot show that no further
        // task would start; the peak is checked for that.
        return changed_.wait_for(lock, vx::testing::kWaitLimit, [&] { return running_ == n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int peak() {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    int done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int peak_ = 0;
    int done_ = 0;
    bool open_ = false;
};

// Opens the latches when the test ends, before the runtime waits for its tasks.
struct OpenAtEnd {
    // Not owned: the latches are locals of the test, declared earlier and so destroyed later.
    std::vector<HeldTasks *> held;
    ~OpenAtEnd() {
        for (auto *h : held)
            h->open();
    }
};

} // namespace

TEST(TaskRuntime, EachCommandPoolRunsAtMostItsBoundAndQueuesTheRest) {
    HeldTasks short_tasks;
    HeldTasks long_runs;
    // The order of these locals matters. They are destroyed in reverse, so the latches open first,
    // then the runtime waits for its tasks, and the objects those tasks use go last. Otherwise a
    // failed check could leave the teardown waiting for held tasks.
    vx::TaskRuntime runtime(vx::TaskLimits{.commands = 3, .long_runs = 2, .blocking = 1});
    OpenAtEnd open_at_end{{&short_tasks, &long_runs}};
    for (int i = 0; i < 500; ++i) {
        runtime.spawn(short_tasks.task());
        runtime.spawn_long(long_runs.task());
    }
    EXPECT_TRUE(short_tasks.wait_running(3));
    EXPECT_TRUE(long_runs.wait_running(2));
    // Three short and two long workers; the blocking pool is not part of this count.
    EXPECT_EQ(runtime.command_threads(), 5u);

    short_tasks.open();
    long_runs.open();
    // Both latches must be open by now, or the held tasks would keep the runtime from becoming
    // idle.
    runtime.wait_idle();
    EXPECT_EQ(short_tasks.done(), 500) << "every queued task runs";
    EXPECT_EQ(long_runs.done(), 500);
    // With 500 tasks queued, a peak equal to the bound shows both that the pool was filled and
    // that it was not exceeded.
    EXPECT_EQ(short_tasks.peak(), 3);
    EXPECT_EQ(long_runs.peak(), 2);
    EXPECT_LE(runtime.command_threads(), 5u);
}

TEST(TaskRuntime, TheLaunchersRuntimeRunsEightShortCommandsAndSixteenLongRunsAtOnce) {
    HeldTasks short_tasks;
    HeldTasks long_runs;
    vx::TaskRuntime runtime; // as the launcher makes it
    OpenAtEnd open_at_end{{&short_tasks, &long_runs}};
    for (int i = 0; i < 40; ++i) {
        runtime.spawn(short_tasks.task());
        runtime.spawn_long(long_runs.task());
    }
    EXPECT_TRUE(short_tasks.wait_running(8));
    EXPECT_TRUE(long_runs.wait_running(16));
    // The sum of both pools, 8 + 16.
    EXPECT_EQ(runtime.command_threads(), 24u);

    short_tasks.open();
    long_runs.open();
    runtime.wait_idle();
    EXPECT_EQ(short_tasks.peak(), 8);
    EXPECT_EQ(long_runs.peak(), 16);
}

TEST(TaskRuntime, AWatcherRunsWhileBothCommandPoolsAreFullAndQueue) {
    HeldTasks short_tasks;
    HeldTasks long_runs;
    HeldTasks watchers;
    // With one worker in each pool, five tasks apiece leave four waiting, so a watcher that shared
    // a pool would not get to run.
    vx::TaskRuntime runtime(vx::TaskLimits{.commands = 1, .long_runs = 1, .blocking = 1});
    OpenAtEnd open_at_end{{&short_tasks, &long_runs, &watchers}};
    for (int i = 0; i < 5; ++i) {
        runtime.spawn(short_tasks.task());
        runtime.spawn_long(long_runs.task());
    }
    EXPECT_TRUE(short_tasks.wait_running(1));
    EXPECT_TRUE(long_runs.wait_running(1));
    for (int i = 0; i < 3; ++i)
        runtime.spawn_watcher(watchers.task());
    EXPECT_TRUE(watchers.wait_running(3)) << "each watcher has a thread of its own";
    EXPECT_EQ(runtime.watcher_threads(), 3u);
}

TEST(TaskRuntime, AShortTaskRunsWhileLongRunsFillTheirPoolAndQueue) {
    HeldTasks long_runs;
    HeldTasks short_tasks;
    // Declared before the runtime because a task refers to it.
    std::promise<void> ran;
    // One of the two short workers will be held, which leaves one for the task that must get
    // through.
    vx::TaskRuntime runtime(vx::TaskLimits{.commands = 2, .long_runs = 2, .blocking = 1});
    OpenAtEnd open_at_end{{&short_tasks, &long_runs}};
    for (int i = 0; i < 10; ++i)
        runtime.spawn_long(long_runs.task());
    runtime.spawn(short_tasks.task()); // one that never ends while the test runs
    EXPECT_TRUE(long_runs.wait_running(2));
    EXPECT_TRUE(short_tasks.wait_running(1));

    runtime.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(vx::testing::kWaitLimit), std::future_status::ready);
}

TEST(TaskRuntimeDeathTest, ARunningTaskCanStillUseTheBlockingPoolDuringTeardown) {
    // The threadsafe style starts the test program afresh for the child instead of continuing from
    // a bare fork, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20); // a teardown that hangs fails too
            std::atomic<bool> destroying{false};
            std::atomic<int> result{0};
            auto runtime = std::make_unique<vx::TaskRuntime>(2);
            auto *rt = runtime.get();
            auto task = [&] {
                while (!destroying)
                    std::this_thread::yield();
                // Gives reset() time to enter the destructor, so that the request below very
                // likely arrives during teardown.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Uses the raw pointer because reset() empties the unique_ptr before it destroys
                // the runtime. The short and the long task add 21 each, which makes the 42
                // expected at exit.
                result += rt->run_blocking([] { return 21; }).get();
            };
            runtime->spawn(task);
            runtime->spawn_long(task);
            destroying = true;
            runtime.reset();
            std::_Exit(result == 42 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
