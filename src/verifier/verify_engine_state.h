// State of a verification: the single-run guard, the cancel flag the scan polls, and the last
// report; read by the commands that must not run beside a verification (launch, removal).
#pragma once

#include "lib/guarded.h"
#include "verifier/verify_report.h"

#include <atomic>
#include <memory>
#include <optional>

namespace vx::verifier {

struct VerifyEngineState {
    std::atomic<bool> running{false};
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    Guarded<std::optional<VerifyReport>> last_report;
};

} // namespace vx::verifier
