// The bodies of one run's downloads on their way to disk. Each block the HTTP client hands over
// is copied once, into a ring; the receiving thread writes the ring to the temporary file in
// 64 KiB writes, and a digest thread of the run's own digests every block as soon as it is in
// the ring. The digest therefore covers exactly the bytes as they arrived, keeps pace with the
// transfer (MD5 on the receiving thread would cap a download at the digest's speed), and is
// complete right after the last block: at most the ring (256 KiB) is still to be digested when
// the body ends, and only when the digest is slower than the transfer.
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
    // Waits for the digest thread (when one was started) to end.
    ~DigestingWriter();
    DigestingWriter(const DigestingWriter &) = delete;
    DigestingWriter &operator=(const DigestingWriter &) = delete;

    // Starts the next body: its temporary file and the digest it is checked with. The previous
    // body must have been finished or abandoned. The thread starts with the first body.
    void begin(platform::OutputFile file, DigestKind kind);
    // Copies one block in: it is digested beside the transfer and written with the next write.
    std::expected<void, platform::FileError> append(std::string_view block);
    // The end of the body: writes what is left, closes the file and answers the digest of every
    // byte appended, or the error of the write or close.
    std::expected<std::string, platform::FileError> finish();
    // Gives the body up (a failed attempt): closes the file; the digest is dropped.
    void abandon();

private:
    std::expected<void, platform::FileError> write_pending();
    std::string wait_for_digest();
    void run();
    template <typename Ready> void sleep_until(std::atomic<bool> &sleeps, Ready ready);
    void wake(std::atomic<bool> &sleeps);

    static constexpr std::size_t kRingBytes = 256 * 1024;

    std::unique_ptr<char[]> ring_;
    std::optional<platform::OutputFile> file_;
    std::optional<StreamDigest> digest_;
    std::uint64_t written_ = 0; // receiving side only

    std::atomic<std::uint64_t> head_{0}; // bytes appended (all bodies)
    std::atomic<std::uint64_t> tail_{0}; // bytes digested
    std::atomic<bool> ending_{false};    // the body's last block is in
    std::atomic<bool> ended_{false};     // ... and digested: `hex_` holds the text
    std::atomic<bool> stopping_{false};
    std::string hex_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> digest_sleeps_{false};
    std::atomic<bool> writer_sleeps_{false};
    std::thread thread_;
};

} // namespace vx::patcher
