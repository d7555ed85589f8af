// The ring between the receiving thread, the temporary file and the digest thread.
#include "patcher/downloader_digest.h"

#include <algorithm>
#include <cstring>

namespace vx::patcher {

namespace {

// Writes to the temporary file gather this much; the digest takes up to this much at a time.
constexpr std::size_t kWriteBytes = 64 * 1024;
constexpr std::size_t kDigestBytes = 64 * 1024;
// A sleeping side is woken only once this much is there for it (bytes to digest, room in the
// ring), or at the end of a body: each wake-up is paid for with work, not per 16 KiB block.
constexpr std::uint64_t kWakeBytes = 64 * 1024;
} // namespace

DigestingWriter::DigestingWriter() : ring_(new char[kRingBytes]) {}

DigestingWriter::~DigestingWriter() {
    stopping_ = true;
    wake(digest_sleeps_);
    if (thread_.joinable())
        thread_.join();
}

// No spinning before a sleep: on a busy machine a spinning side takes the processor that the
// other side (or the server) needs; spinning for 50 us lost about a fifth of the speed in a trial.
template <typename Ready>
void DigestingWriter::sleep_until(std::atomic<bool> &sleeps, Ready ready) {
    if (ready())
        return;
    std::unique_lock lock(mutex_);
    sleeps = true;
    while (!ready())
        changed_.wait(lock);
    sleeps = false;
}

// Wakes a side that sleeps. It announced that under the lock before it looked at what it waits
// for, so either it sees the change or it is waiting when notified.
void DigestingWriter::wake(std::atomic<bool> &sleeps) {
    if (!sleeps.load())
        return;
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void DigestingWriter::begin(platform::OutputFile file, DigestKind kind) {
    // The digest thread is idle (the last body ended); it stays so until bytes or the end of
    // this body arrive, so `ending_` is cleared before `ended_`.
    ending_ = false;
    ended_ = false;
    file_.emplace(std::move(file));
    digest_.emplace(kind);
    written_ = head_.load();
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

std::expected<void, platform::FileError> DigestingWriter::append(std::string_view block) {
    while (!block.empty()) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t free = kRingBytes - (head - std::min(written_, tail_.load()));
        if (free == 0) {
            if (written_ < head) {
                if (auto written = write_pending(); !written)
                    return written;
            } else {
                sleep_until(writer_sleeps_,
                            [&] { return tail_.load() + kRingBytes >= head + kWakeBytes; });
            }
            continue;
        }
        const std::size_t at = head % kRingBytes;
        const std::size_t n = std::min<std::size_t>({block.size(), free, kRingBytes - at});
        std::memcpy(ring_.get() + at, block.data(), n);
        head_.store(head + n);
        if (head + n - tail_.load() >= kWakeBytes)
            wake(digest_sleeps_);
        block.remove_prefix(n);
        if (head + n - written_ >= kWriteBytes)
            if (auto written = write_pending(); !written)
                return written;
    }
    return {};
}

std::expected<void, platform::FileError> DigestingWriter::write_pending() {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    while (written_ < head) {
        const std::size_t at = written_ % kRingBytes;
        const std::size_t n = std::min<std::uint64_t>(head - written_, kRingBytes - at);
        if (auto written = file_->write_all(std::string_view(ring_.get() + at, n)); !written)
            return written;
        written_ += n;
    }
    return {};
}

std::string DigestingWriter::wait_for_digest() {
    ending_ = true;
    wake(digest_sleeps_);
    sleep_until(writer_sleeps_, [&] { return ended_.load(); });
    return hex_;
}

std::expected<std::string, platform::FileError> DigestingWriter::finish() {
    auto written = write_pending();
    if (written)
        written = file_->close();
    auto hex = wait_for_digest();
    file_.reset();
    if (!written)
        return std::unexpected(written.error());
    return hex;
}

void DigestingWriter::abandon() {
    if (!file_)
        return;
    (void)file_->close();
    file_.reset();
    (void)wait_for_digest();
}

void DigestingWriter::run() {
    for (;;) {
        sleep_until(digest_sleeps_, [&] {
            return stopping_.load() || tail_.load() < head_.load() ||
                   (ending_.load() && !ended_.load());
        });
        if (stopping_)
            return;
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load();
        if (tail < head) {
            const std::size_t at = tail % kRingBytes;
            const std::size_t n =
                std::min<std::uint64_t>({head - tail, kDigestBytes, kRingBytes - at});
            digest_->update(ring_.get() + at, n);
            tail_.store(tail + n);
            if (tail + n + kRingBytes >= head_.load() + kWakeBytes)
                wake(writer_sleeps_);
        } else {
            // Every block of the body is digested.
            hex_ = digest_->finish_hex();
            ended_ = true;
            wake(writer_sleeps_);
        }
    }
}

} // namespace vx::patcher
