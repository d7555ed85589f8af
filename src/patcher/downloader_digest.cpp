// The digest job beside a download.
#include "patcher/downloader_digest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace vx::patcher {

namespace {

// Buffers waiting for the digest at most; the receiving side waits beyond that.
constexpr std::size_t kMaxPendingBuffers = 16;

} // namespace

struct BackgroundDigest::Shared {
    explicit Shared(DigestKind kind) : digest(kind) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pending;
    std::vector<std::string> spare; // digested buffers, handed out again
    bool closing = false;           // no buffer follows
    bool abandoned = false;
    bool done = false;
    StreamDigest digest;
    std::string hex;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return abandoned || closing || !pending.empty(); });
            if (abandoned)
                break;
            if (pending.empty()) {
                hex = digest.finish_hex();
                break;
            }
            std::string bytes = std::move(pending.front());
            pending.pop_front();
            lock.unlock();
            digest.update(bytes);
            bytes.clear();
            lock.lock();
            spare.push_back(std::move(bytes));
            changed.notify_all();
        }
        done = true;
        changed.notify_all();
    }
};

BackgroundDigest::BackgroundDigest(TaskRuntime &runtime, DigestKind kind)
    : shared_(std::make_shared<Shared>(kind)) {
    job_ = runtime.run_blocking([shared = shared_] { shared->run(); });
}

BackgroundDigest::~BackgroundDigest() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->abandoned = true;
        shared_->changed.notify_all();
    }
    job_.wait();
}

std::string BackgroundDigest::take_buffer() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->spare.empty())
        return {};
    std::string buffer = std::move(shared_->spare.back());
    shared_->spare.pop_back();
    return buffer;
}

void BackgroundDigest::update(std::string &&bytes) {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->pending.size() < kMaxPendingBuffers; });
    shared_->pending.push_back(std::move(bytes));
    shared_->changed.notify_all();
}

std::string BackgroundDigest::finish_hex() {
    std::unique_lock lock(shared_->mutex);
    shared_->closing = true;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->done; });
    return shared_->hex;
}

} // namespace vx::patcher
