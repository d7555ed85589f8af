// The patch engine's three flags, shared by the patch commands and polled by the download loop.
#pragma once

#include <atomic>

namespace vx::commands::patch {

struct PatchEngineState {
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> running{false}; // single-run guard shared by patch and repair runs
};

} // namespace vx::commands::patch
