// The clock and the backoff wait of the download loop. Both can be replaced while a test runs, so
// that retries with waits of 1, 2, 4 and 8 seconds take no time and progress times are exact.
#pragma once

#include "patcher/progress.h"
#include "platform/test_seam.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace vx::patcher {

struct DownloadTiming {
    // The monotonic clock of progress reports (speed, time between events).
    std::function<SteadyClock::time_point()> clock;
    // Waits `wait` between two attempts; returns early once `cancel` is set.
    std::function<void(std::chrono::milliseconds wait, const std::atomic<bool> &cancel)> sleep;
};

// Sleeps up to `wait`, looking at `cancel` every few milliseconds and returning once it is set.
void wait_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool> &cancel);

// The steady clock and wait_unless_cancelled.
DownloadTiming system_download_timing();

platform::TestSeam<DownloadTiming> &download_timing_seam();

// What download runs use now: the replacement of a living ScopedDownloadTiming, else the system's.
DownloadTiming current_download_timing();

// Replaces the timing of every download run started while it lives (tests); a part left empty is
// the system's. The replacement it covered comes back when it ends.
class ScopedDownloadTiming : platform::ScopedOverride<DownloadTiming, &download_timing_seam> {
public:
    explicit ScopedDownloadTiming(DownloadTiming timing);
};

} // namespace vx::patcher
