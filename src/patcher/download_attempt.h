// One attempt at one piece of a download: the file kept when it is already in place, else fetched
// into "<file>.tmp" while the run's writer digests it (a body that passes the piece's size ends
// the attempt as a damaged file, unwritten beyond the size), checked against the piece's digest
// and renamed over the file. The download loop makes the attempts and decides what follows a
// failure.
#pragma once

#include "lib/app_handle.h"
#include "lib/http_client.h"
#include "patcher/downloader_digest.h"
#include "patcher/manifest_diff.h"
#include "patcher/patch_error.h"
#include "patcher/progress.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>

namespace vx::patcher {

// What one run shares with each attempt.
struct RunContext {
    AppHandle &app;
    const http::Client &client;
    const std::filesystem::path &install_dir;
    const std::atomic<bool> &paused;
    const std::atomic<bool> &cancel_requested;
    ProgressTracker &progress;
    std::uint64_t total_bytes;
    std::uint64_t total_chunks;
    SteadyClock::time_point start;
    const ProgressEmitter &emitter;
    std::atomic<std::uint64_t> &attempt_bytes;
    DigestingWriter &body;

    void report(bool force) const {
        report_download_progress(progress, total_bytes, total_chunks, start, emitter, force);
    }
    // Takes the bytes of the attempt that just ended back out of the bytes in flight.
    void drop_attempt_bytes() const {
        progress.in_flight_bytes.fetch_sub(attempt_bytes.exchange(0));
    }
};

// A failed attempt. A final one (a path that would leave the folder) can never succeed: the loop
// ends with it at once instead of trying again.
struct AttemptError {
    PatchError error;
    bool final = false;
};

// One attempt at `piece`. `count_bytes` says whether the bytes received count as progress (not
// when the run's counts already hold this piece).
std::expected<void, AttemptError> download_chunk(const RunContext &run, const PlannedChunk &piece,
                                                 bool count_bytes);

} // namespace vx::patcher
