// The patch engine's three flags, shared by the patch commands, polled by the download loop and
// read by the commands that must not run beside a patch (launch, removal).
#pragma once

#include <atomic>
#include <mutex>

namespace vx::patcher {

struct PatchEngineState {
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> running{false}; // single-run guard shared by patch and repair runs
    // Held while a run starts (taking `running`, then clearing the two requests) and while a pause
    // or cancel is asked for, so a request is either refused or reaches the run that started; the
    // download loop only reads the flags.
    std::mutex steering;
};

} // namespace vx::patcher
