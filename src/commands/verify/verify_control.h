// The two commands that steer and read a verification: cancel the running one, answer the last
// report.
#pragma once

#include "commands/verify/verify_engine_state.h"
#include "lib/json.h"

#include <expected>
#include <string>

namespace vx::commands::verify {

// Asks the running scan to stop before its next file; answers at once.
std::expected<void, std::string> cancel_verify(VerifyEngineState &state);

// A copy of the last report as JSON, or null while there is none.
std::expected<Json, std::string> get_verify_report(VerifyEngineState &state);

} // namespace vx::commands::verify
