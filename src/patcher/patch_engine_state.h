// The patch engine's three flags, shared by the patch commands, polled by the download loop and
// read by the commands that must not run beside a patch (launch, removal).
#pragma once

#include <atomic>

namespace vx::patcher {

struct PatchEngineState {
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> running{false}; // single-run guard shared by patch and repair runs
};

} // namespace vx::patcher
