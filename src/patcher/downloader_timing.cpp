// The download loop's clock and backoff wait, and their replacement in tests.
#include "patcher/downloader_timing.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vx::patcher {

namespace {

// How often a backoff wait looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{10};

// The replacement with each empty part taken from the system.
DownloadTiming completed(DownloadTiming timing) {
    auto system = system_download_timing();
    if (!timing.clock)
        timing.clock = system.clock;
    if (!timing.sleep)
        timing.sleep = system.sleep;
    return timing;
}

} // namespace

void wait_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool> &cancel) {
    auto deadline = SteadyClock::now() + wait;
    while (!cancel.load()) {
        auto now = SteadyClock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(kCancelPoll, deadline - now));
    }
}

DownloadTiming system_download_timing() {
    return {[] { return SteadyClock::now(); }, &wait_unless_cancelled};
}

platform::TestSeam<DownloadTiming> &download_timing_seam() {
    static platform::TestSeam<DownloadTiming> seam(system_download_timing());
    return seam;
}

DownloadTiming current_download_timing() {
    return download_timing_seam().get();
}

ScopedDownloadTiming::ScopedDownloadTiming(DownloadTiming timing)
    : ScopedOverride(completed(std::move(timing))) {}

} // namespace vx::patcher
