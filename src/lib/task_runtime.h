// The task runtime: bounded pools for command tasks and for blocking work (hashing, scans,
// extraction, file operations). Short commands, long runs (a patch, a repair, a verification, a
// ping, a download) and game clients' watchers have pools of their own, so a short command never
// waits behind long ones and a watcher never waits behind anything; each pool grows a thread while
// every worker is busy, up to its bound, and queues what comes beyond it. Blocking work goes to a
// fixed Asio pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace vx {

class ElasticPool {
public:
    explicit ElasticPool(std::size_t max_threads,
                         std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // Runs the task on an idle worker, on a new one while fewer than `max_threads` run, or else
    // queues it for the first worker that ends its task.
    void post(std::function<void()> task);
    // Waits until every posted task has ended (tests).
    void wait_idle();
    // Lets the queued and running tasks end and waits until every worker has left.
    void shutdown();
    // Workers alive at this moment.
    std::size_t threads() const;

private:
    void worker();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_threads_ = 0;
    std::size_t active_ = 0;
    bool stopping_ = false;
    std::size_t max_threads_;
    std::chrono::milliseconds idle_timeout_;
};

// How many tasks of each kind run at once; the rest wait in their queue.
struct TaskLimits {
    std::size_t commands = 8;
    // Long runs that last as long as their work are few by construction (one patch or repair,
    // one verification, one self-update download); the rest of this pool serves runs that end at
    // their own deadline (pings, downloads, manifest fetches), so a queued long run starts once
    // one of those ends.
    std::size_t long_runs = 16;
    // 0: as many as the machine has processors, at least 4.
    std::size_t blocking = 0;
};

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t blocking_threads = 0);
    explicit TaskRuntime(TaskLimits limits);
    // Short commands end first, then long runs (a short command may start one), then game
    // clients' watchers (a launch starts one), while the blocking pool still runs what they hand
    // it; then the blocking pool finishes its queue.
    ~TaskRuntime();

    // Starts a detached command task, expected to end within moments.
    void spawn(std::function<void()> task) { commands_.post(std::move(task)); }
    // Starts a detached task that may occupy its worker for long.
    void spawn_long(std::function<void()> task) { long_runs_.post(std::move(task)); }
    // Starts a game client's watcher, which lasts as long as its client, on a thread of the
    // watchers' own pool: it never waits behind long runs that wait on a silent server. The
    // launch's cap of three clients bounds the watchers; the pool sets no lower bound of its own.
    void spawn_watcher(std::function<void()> task) { watchers_.post(std::move(task)); }

    // Runs fn on the pool for blocking work and gives its result through a future.
    template <class Fn>
    auto run_blocking(Fn&& fn) -> std::future<std::invoke_result_t<Fn>> {
        using R = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
        auto future = task->get_future();
        post_blocking([task] { (*task)(); });
        return future;
    }

    void wait_idle() {
        commands_.wait_idle();
        long_runs_.wait_idle();
        watchers_.wait_idle();
    }

    // Queues fn on the pool for blocking work.
    void post_blocking(std::function<void()> fn);

    // Workers of the two command pools alive at this moment.
    std::size_t command_threads() const { return commands_.threads() + long_runs_.threads(); }
    // Watchers' threads alive at this moment.
    std::size_t watcher_threads() const { return watchers_.threads(); }

private:
    struct BlockingPool;
    ElasticPool commands_;
    ElasticPool long_runs_;
    ElasticPool watchers_;
    std::unique_ptr<BlockingPool> blocking_;
};

} // namespace vx
