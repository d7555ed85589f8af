// The ring between the receiving thread and the two threads that take every byte of it: the
// writer (to the temporary file) and the digest.
#include "patcher/downloader_digest.h"

#include <algorithm>
#include <cstring>

namespace vx::patcher {

namespace {

// The writer writes up to this much at a time, the digest takes up to this much at a time.
constexpr std::size_t kWriteBytes = 128 * 1024;
constexpr std::size_t kDigestBytes = 64 * 1024;
// A sleeping side is woken only once this much is there for it, or at the end of a body: a
// reader once this much waits to be taken, the receiving side once this much of the ring is free.
// Each wake-up costs the waking side a system call (and, in a virtual machine, an interrupt to
// another processor), so it is paid for with work, not per 16 KiB block: in trials 2 MiB with
// 128 KiB and 512 KiB was about a fifth faster than 512 KiB with 64 KiB for both.
constexpr std::uint64_t kWakeBytes = 128 * 1024;
constexpr std::uint64_t kRoomBytes = 512 * 1024;
} // namespace

DigestingWriter::DigestingWriter() : ring_(new char[kRingBytes]) {}

DigestingWriter::~DigestingWriter() {
    stopping_ = true;
    for (Reader *reader : {&writer_, &digester_}) {
        wake(reader->sleeper);
        if (reader->thread.joinable())
            reader->thread.join();
    }
}

// No spinning before a sleep: on a busy machine a spinning side takes the processor that another
// side (or the server) needs; spinning for 50 us lost about a fifth of the speed in a trial.
template <typename Ready> void DigestingWriter::sleep_until(Sleeper &sleeper, Ready ready) {
    if (ready())
        return;
    std::unique_lock lock(mutex_);
    sleeper.sleeps = true;
    while (!ready())
        sleeper.woken.wait(lock);
    sleeper.sleeps = false;
}

// Wakes a thread that sleeps in this wait. It announced that under the lock before it looked at
// what it waits for, so either it sees the change or it is waiting when notified.
void DigestingWriter::wake(Sleeper &sleeper) {
    if (!sleeper.sleeps.load())
        return;
    { std::lock_guard lock(mutex_); }
    sleeper.woken.notify_one();
}

// Bytes both readers have taken: the ring holds the rest.
std::uint64_t DigestingWriter::taken() const {
    return std::min(writer_.tail.load(), digester_.tail.load());
}

void DigestingWriter::begin(platform::OutputFile file, DigestKind kind) {
    // Both readers are idle (the last body ended) and stay so until bytes or the end of this
    // body arrive, so `ending_` is cleared before their `ended`.
    ending_ = false;
    discard_ = false;
    failed_ = false;
    error_.reset();
    writer_.ended = false;
    digester_.ended = false;
    file_.emplace(std::move(file));
    digest_.emplace(kind);
    if (!writer_.thread.joinable()) {
        writer_.thread = std::thread([this] { run(writer_); });
        digester_.thread = std::thread([this] { run(digester_); });
    }
}

std::expected<void, platform::FileError> DigestingWriter::append(std::string_view block) {
    while (!block.empty()) {
        if (failed_.load())
            return std::unexpected(*error_);
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t free = kRingBytes - (head - taken());
        if (free == 0) {
            sleep_until(receiver_room_, [&] {
                return failed_.load() || taken() + kRingBytes >= head + kRoomBytes;
            });
            continue;
        }
        const std::size_t at = head % kRingBytes;
        const std::size_t n = std::min<std::size_t>({block.size(), free, kRingBytes - at});
        std::memcpy(ring_.get() + at, block.data(), n);
        head_.store(head + n);
        for (Reader *reader : {&writer_, &digester_})
            if (head + n - reader->tail.load() >= kWakeBytes)
                wake(reader->sleeper);
        block.remove_prefix(n);
    }
    return {};
}

void DigestingWriter::end_body() {
    ending_ = true;
    wake(writer_.sleeper);
    wake(digester_.sleeper);
    sleep_until(receiver_end_, [&] { return writer_.ended.load() && digester_.ended.load(); });
    file_.reset();
}

std::expected<std::string, platform::FileError> DigestingWriter::finish() {
    end_body();
    if (failed_)
        return std::unexpected(*error_);
    return hex_;
}

void DigestingWriter::abandon() {
    if (!file_)
        return;
    discard_ = true;
    end_body();
}

void DigestingWriter::fail(platform::FileError error) {
    if (failed_)
        return;
    error_ = std::move(error);
    failed_ = true;
    wake(receiver_room_);
}

void DigestingWriter::take(Reader &reader, const char *bytes, std::size_t n) {
    if (&reader == &digester_) {
        digest_->update(bytes, n);
    } else if (!discard_.load() && !failed_.load()) {
        // After a failed write the rest of the body is only passed over, so the receiving side
        // never waits for room, and learns of the failure with its next block.
        if (auto written = file_->write_all(std::string_view(bytes, n)); !written)
            fail(written.error());
    }
}

// The end of a body, once every byte of it is taken.
void DigestingWriter::end(Reader &reader) {
    if (&reader == &digester_) {
        hex_ = digest_->finish_hex();
    } else if (auto closed = file_->close(); !closed) {
        fail(closed.error());
    }
    reader.ended = true;
    wake(receiver_end_);
}

void DigestingWriter::run(Reader &reader) {
    const std::size_t most = &reader == &digester_ ? kDigestBytes : kWriteBytes;
    for (;;) {
        sleep_until(reader.sleeper, [&] {
            return stopping_.load() || reader.tail.load() < head_.load() ||
                   (ending_.load() && !reader.ended.load());
        });
        if (stopping_)
            return;
        const std::uint64_t tail = reader.tail.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load();
        if (tail < head) {
            const std::size_t at = tail % kRingBytes;
            const std::size_t n = std::min<std::uint64_t>({head - tail, most, kRingBytes - at});
            take(reader, ring_.get() + at, n);
            reader.tail.store(tail + n);
            if (taken() + kRingBytes >= head_.load() + kRoomBytes)
                wake(receiver_room_);
        } else {
            // Every byte of the body is taken (the last block came before `ending_`).
            end(reader);
        }
    }
}

} // namespace vx::patcher
