// The throttled progress reporter.
#include "patcher/progress.h"

#include <limits>

namespace vx::patcher {

namespace {

// A clock reading earlier than `start`, possible with a replaced clock, counts as 0; cast
// directly, it would become a huge unsigned number.
std::uint64_t elapsed_ns(const ProgressTracker &tracker, SteadyClock::time_point start) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tracker.clock() - start).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::uint64_t truncate_to_u64(double value) {
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0.
    if (!(value > 0.0))
        return 0;
    // This is 2^64, the first double too large for the cast, whose result would be undefined.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

} // namespace

void report_download_progress(ProgressTracker &tracker, std::uint64_t total_bytes,
                              std::uint64_t total_chunks, SteadyClock::time_point start,
                              const ProgressEmitter &emitter, bool force) {
    std::uint64_t now = elapsed_ns(tracker, start);
    std::uint64_t last = tracker.last_emit_ns.load();
    // Restarts the interval for later unforced reports; this one goes out whether or not the
    // exchange succeeds.
    if (force) {
        tracker.last_emit_ns.compare_exchange_strong(last, now);
    } else {
        // Another thread may have stored a later time than `now`; the difference then counts as 0
        // instead of wrapping round and passing the test.
        if ((now > last ? now - last : 0) < kProgressIntervalNs)
            return;
        // Of several threads that read the same `last`, one wins the exchange and reports.
        if (!tracker.last_emit_ns.compare_exchange_strong(last, now))
            return;
    }

    std::uint64_t bytes = tracker.completed_bytes.load() + tracker.in_flight_bytes.load();
    std::uint64_t chunks = tracker.chunks_complete.load();
    double elapsed = static_cast<double>(elapsed_ns(tracker, start)) / 1e9;
    // For example, 10,000,000 bytes after 2 s give 5,000,000; with 20,000,000 bytes left, the
    // estimate is 4 s.
    std::uint64_t speed = elapsed > 0.5 ? truncate_to_u64(static_cast<double>(bytes) / elapsed) : 0;
    double eta = 0.0;
    if (speed != 0)
        eta = static_cast<double>(total_bytes > bytes ? total_bytes - bytes : 0) /
              static_cast<double>(speed);

    PatchProgress progress{bytes, total_bytes, speed, eta, {}, chunks, total_chunks};
    // Never waits for the lock, so reporting cannot stall on a thread that is setting the name.
    if (std::unique_lock lock(tracker.current_file_mutex, std::try_to_lock); lock.owns_lock())
        progress.current_file = tracker.current_file;
    emitter(progress);
}

void emit_patch_progress(const AppHandle &app, const PatchProgress &progress) {
    (void)app.emit(kPatchProgressEvent, progress);
}

} // namespace vx::patcher
