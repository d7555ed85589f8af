// The bodies of one run's downloads on their way to disk. Each block the HTTP client hands over
// is copied once, into a ring, and the receiving thread goes back to the network at once: a
// writer thread of the run's own writes the ring to the temporary file, and a digest thread
// digests every block as soon as it is in the ring. Receiving, writing and digesting thus run
// side by side (on one thread, a download would take the sum of the three); the digest covers
// exactly the bytes as they arrived and is complete right after the last block: at most the ring
// is still to be written and digested when the body ends.
#pragma once

#include "patcher/staging.h"
#include "platform/file_io.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vx::patcher {

class DigestingWriter {
public:
    DigestingWriter();
    // Waits for the run's threads (when they were started) to end.
    ~DigestingWriter();
    DigestingWriter(const DigestingWriter &) = delete;
    DigestingWriter &operator=(const DigestingWriter &) = delete;

    // Starts the next body: its temporary file and the digest it is checked with. The previous
    // body must have been finished or abandoned. The threads start with the first body.
    void begin(platform::OutputFile file, DigestKind kind);
    // Copies one block in, to be written and digested beside the transfer. Answers the error of
    // an earlier write of this body, if one failed.
    std::expected<void, platform::FileError> append(std::string_view block);
    // The end of the body: waits until every byte is written and digested and the file closed,
    // and answers the digest of every byte appended, or the error of a write or of the close.
    std::expected<std::string, platform::FileError> finish();
    // Gives the body up (a failed attempt): what is not written yet is dropped, the file closed,
    // the digest dropped.
    void abandon();

private:
    // One wait of one thread: each has its own, so a wake-up reaches only the thread it is for.
    struct Sleeper {
        std::atomic<bool> sleeps{false};
        std::condition_variable woken;
    };
    // A thread that takes every byte of the ring in order: the writer or the digest.
    struct Reader {
        std::atomic<std::uint64_t> tail{0}; // bytes taken (all bodies)
        std::atomic<bool> ended{false};     // the body's last byte is taken and its end done
        Sleeper sleeper;
        std::thread thread;
    };

    void end_body();
    void run(Reader &reader);
    void take(Reader &reader, const char *bytes, std::size_t n);
    void end(Reader &reader);
    void fail(platform::FileError error);
    std::uint64_t taken() const;
    template <typename Ready> void sleep_until(Sleeper &sleeper, Ready ready);
    void wake(Sleeper &sleeper);

    static constexpr std::size_t kRingBytes = 2 * 1024 * 1024;

    std::unique_ptr<char[]> ring_;
    // Set by `begin` while both readers wait for bytes, used by the readers until they end.
    std::optional<platform::OutputFile> file_;
    std::optional<StreamDigest> digest_;
    std::string hex_;                          // the digest's text, once the digest ended
    std::optional<platform::FileError> error_; // the body's first write or close error

    std::atomic<std::uint64_t> head_{0}; // bytes appended (all bodies)
    std::atomic<bool> ending_{false};    // the body's last block is in
    std::atomic<bool> discard_{false};   // the body is given up: nothing more is written
    std::atomic<bool> failed_{false};    // `error_` is set
    std::atomic<bool> stopping_{false};
    Reader writer_;
    Reader digester_;

    std::mutex mutex_;
    Sleeper receiver_room_; // the receiving side waits for room in the ring
    Sleeper receiver_end_;  // ... or for both readers to end the body
};

} // namespace vx::patcher
