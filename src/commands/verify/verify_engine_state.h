// State of the verify commands: the single-run guard, the cancel flag the scan polls, and the
// last report.
#pragma once

#include "lib/guarded.h"
#include "verifier/verify_report.h"

#include <atomic>
#include <memory>
#include <optional>

namespace vx::commands::verify {

struct VerifyEngineState {
    std::atomic<bool> running{false};
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    Guarded<std::optional<verifier::VerifyReport>> last_report;
};

} // namespace vx::commands::verify
