// The task runtime: a pool for command tasks and a pool for blocking work (hashing, scans,
// extraction, file operations). Command tasks may run for minutes (a patch run answers only when
// it ends), so the command pool grows a thread whenever every worker is busy: a short command
// never waits behind long ones. Blocking work goes to a fixed Asio pool.
#pragma once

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
    explicit ElasticPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    void post(std::function<void()> task);
    // Waits until every posted task has ended (tests).
    void wait_idle();
    // Lets the queued and running tasks end and waits until every worker has left.
    void shutdown();

private:
    void worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_threads_ = 0;
    std::size_t active_ = 0;
    bool stopping_ = false;
    std::chrono::milliseconds idle_timeout_;
};

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t blocking_threads = 0);
    // Command tasks end first, while the blocking pool still runs what they hand it; then the
    // blocking pool finishes its queue.
    ~TaskRuntime();

    // Starts a detached command task.
    void spawn(std::function<void()> task) { commands_.post(std::move(task)); }

    // Runs fn on the pool for blocking work and gives its result through a future.
    template <class Fn>
    auto run_blocking(Fn&& fn) -> std::future<std::invoke_result_t<Fn>> {
        using R = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
        auto future = task->get_future();
        post_blocking([task] { (*task)(); });
        return future;
    }

    void wait_idle() { commands_.wait_idle(); }

    // Queues fn on the pool for blocking work.
    void post_blocking(std::function<void()> fn);

private:
    struct BlockingPool;
    ElasticPool commands_;
    std::unique_ptr<BlockingPool> blocking_;
};

} // namespace vx
