// The download loop: puts the pieces of a patch or repair plan on disk one after another. Each
// file already correct on disk is kept; any other is fetched into "<file>.tmp" while its digest is
// computed over the bytes as they arrive, checked, and renamed into place. Up to five attempts per
// file with waits of 1, 2, 4 and 8 seconds; the pause and cancel flags end the loop at fixed
// check points. The loop never writes the session file and sends only patch:progress.
#pragma once

#include "lib/app_handle.h"
#include "lib/http_client.h"
#include "patcher/download_session.h"
#include "patcher/downloader_timing.h"
#include "patcher/manifest_diff.h"
#include "patcher/patch_error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vx::patcher {

inline constexpr int kMaxDownloadAttempts = 5;
// A transfer that receives nothing for this long (on the run's clock) fails like a broken one.
inline constexpr std::chrono::seconds kStallTimeLimit{60};

enum class DownloadOutcome { Completed = 0, Paused = 1, Cancelled = 2 };

// The run's download session, shared by the loop (which records finished pieces in it) and the
// run that owns it (which saves or drops it once the loop has returned).
struct SharedSession {
    explicit SharedSession(DownloadSessionFile initial) : value(std::move(initial)) {}
    std::mutex mutex;
    DownloadSessionFile value;
};

// Works through `chunks` in order. Answers Completed when every piece is in place and recorded in
// the session, Paused or Cancelled at the first check point that finds its flag set, or the error
// of the fifth failed attempt of the first piece that failed five times. A piece is skipped only
// when its file is on disk with the expected size and digest; a digest the session already holds
// says nothing about the file at this piece's path. `permits` bounds the pieces in work at once
// (one at a time here, so it never binds).
std::expected<DownloadOutcome, PatchError>
download_task(AppHandle &app, const http::Client &client, const std::filesystem::path &install_dir,
              const std::vector<PlannedChunk> &chunks, SharedSession &session,
              const std::atomic<bool> &paused, const std::atomic<bool> &cancel_requested,
              std::uint64_t total_bytes, std::size_t permits,
              const DownloadTiming &timing = current_download_timing());

} // namespace vx::patcher
