// The download loop's clock and backoff wait, and their replacement in tests.
#include "patcher/downloader_timing.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vx::patcher {

namespace {

// How often a backoff wait looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{10};

std::mutex &override_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<DownloadTiming> &override_timing() {
    static std::shared_ptr<DownloadTiming> timing;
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

DownloadTiming current_download_timing() {
    std::lock_guard lock(override_mutex());
    if (auto timing = override_timing())
        return *timing;
    return system_download_timing();
}

ScopedDownloadTiming::ScopedDownloadTiming(DownloadTiming timing) {
    auto system = system_download_timing();
    if (!timing.clock)
        timing.clock = system.clock;
    if (!timing.sleep)
        timing.sleep = system.sleep;
    std::lock_guard lock(override_mutex());
    previous_ =
        std::exchange(override_timing(), std::make_shared<DownloadTiming>(std::move(timing)));
}

ScopedDownloadTiming::~ScopedDownloadTiming() {
    std::lock_guard lock(override_mutex());
    override_timing() = std::move(previous_);
}

} // namespace vx::patcher
