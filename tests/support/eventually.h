// Waiting in a test for a condition that another thread or process brings about: the one limit
// of every such wait, and a wait that looks again until the condition holds. A wait ends as soon
// as its condition holds; the limit only says when one that never does fails, and is generous for
// a two-core machine with four busy programs per core.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vx::testing {

inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(60);

// Looks at `done` every `every` until it holds or `timeout` has passed; answers whether it held.
inline bool eventually(const std::function<bool()> &done,
                       std::chrono::milliseconds timeout = kWaitLimit,
                       std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace vx::testing
