// Progress of a download run: the shared tracker the download loop updates, and the reporter that
// turns it into patch:progress at most once every 250 ms unless a report is forced.
#pragma once

#include "lib/app_handle.h"
#include "patcher/patch_events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vx::patcher {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::uint64_t kProgressIntervalNs = 250'000'000;

// Shared (reference counted) by one run of the download loop and the reports it triggers.
struct ProgressTracker {
    std::mutex current_file_mutex;
    std::string current_file; // the manifest path of the file being fetched
    std::atomic<std::uint64_t> completed_bytes{0};
    std::atomic<std::uint64_t> in_flight_bytes{0};
    std::atomic<std::uint64_t> chunks_complete{0};
    std::atomic<std::uint64_t> last_emit_ns{0};
    // The clock every report reads; tests replace it.
    std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); };

    void set_current_file(std::string path) {
        std::lock_guard lock(current_file_mutex);
        current_file = std::move(path);
    }
};

using ProgressEmitter = std::function<void(const PatchProgress &)>;

void report_download_progress(ProgressTracker &tracker, std::uint64_t total_bytes,
                              std::uint64_t total_chunks, SteadyClock::time_point start,
                              const ProgressEmitter &emitter, bool force);

// Broadcasts patch:progress; a failed emit is ignored.
void emit_patch_progress(const AppHandle &app, const PatchProgress &progress);

} // namespace vx::patcher
