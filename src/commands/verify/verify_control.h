// The two commands that steer and read a verification: cancel the running one, answer the last
// report.
#pragma once

#include "lib/json.h"
#include "verifier/verify_engine_state.h"

#include <expected>
#include <string>

namespace vx::commands::verify {

// Asks the running scan to stop before its next file; answers at once.
std::expected<void, std::string> cancel_verify(verifier::VerifyEngineState &state);

// A copy of the last report as JSON, or null while there is none.
std::expected<Json, std::string> get_verify_report(verifier::VerifyEngineState &state);

} // namespace vx::commands::verify
