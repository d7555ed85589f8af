// Bounded elastic command pools and the blocking-work pool.
#include "lib/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

namespace vx {

ElasticPool::ElasticPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), idle_timeout_(idle_timeout) {}

ElasticPool::~ElasticPool() { shutdown(); }

void ElasticPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // Workers are detached; wait until they have left so none touches this object afterwards.
    idle_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++active_;
    if (idle_threads_ >= queue_.size()) {
        wake_.notify_one();
        return;
    }
    if (threads_ >= max_threads_)
        return; // the first worker that ends its task takes it
    ++threads_;
    try {
        std::thread([this] { worker(); }).detach();
    } catch (const std::system_error &) {
        // No thread could be made (the system is out of them): the task waits for a worker that
        // is running, or for the next post to make one.
        --threads_;
    }
}

void ElasticPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
}

std::size_t ElasticPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void ElasticPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_threads_;
        bool woke = wake_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
        --idle_threads_;
        if (!woke || (stopping_ && queue_.empty())) break;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // Command tasks answer their own errors; nothing may escape a worker.
        }
        lock.lock();
        if (--active_ == 0) idle_.notify_all();
    }
    --threads_;
    idle_.notify_all();
}

struct TaskRuntime::BlockingPool {
    explicit BlockingPool(std::size_t threads) : pool(threads) {}
    asio::thread_pool pool;
};

TaskRuntime::TaskRuntime(std::size_t blocking_threads)
    : TaskRuntime(TaskLimits{.blocking = blocking_threads}) {}

TaskRuntime::TaskRuntime(TaskLimits limits)
    : commands_(limits.commands), long_runs_(limits.long_runs),
      watchers_(std::numeric_limits<std::size_t>::max()),
      blocking_(std::make_unique<BlockingPool>(
          limits.blocking != 0 ? limits.blocking
                               : std::max<std::size_t>(4, std::thread::hardware_concurrency()))) {}

TaskRuntime::~TaskRuntime() {
    commands_.shutdown();
    long_runs_.shutdown();
    watchers_.shutdown();
    blocking_->pool.join();
}

void TaskRuntime::post_blocking(std::function<void()> fn) { asio::post(blocking_->pool, std::move(fn)); }

} // namespace vx
