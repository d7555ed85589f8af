// Elastic command pool and the blocking-work pool.
#include "lib/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace vx {

ElasticPool::ElasticPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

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
    ++threads_;
    std::thread([this] { worker(); }).detach();
}

void ElasticPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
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
    : blocking_(std::make_unique<BlockingPool>(
          blocking_threads != 0 ? blocking_threads
                                : std::max<std::size_t>(4, std::thread::hardware_concurrency()))) {}

TaskRuntime::~TaskRuntime() {
    commands_.shutdown();
    blocking_->pool.join();
}

void TaskRuntime::post_blocking(std::function<void()> fn) { asio::post(blocking_->pool, std::move(fn)); }

} // namespace vx
