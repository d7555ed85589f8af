// cancel_verify and get_verify_report.
#include "commands/verify/verify_control.h"

#include "lib/logging.h"

namespace vx::commands::verify {

// Steers and reads a verification through the engine state shared with start_verify. Cancelling
// only raises a flag and does not wait for the scan to end; it is refused when nothing runs.
std::expected<void, std::string> cancel_verify(verifier::VerifyEngineState &state) {
    if (!state.running.load())
        return std::unexpected(std::string("No verify operation is running"));
    state.cancel_flag->store(true);
    log::get("vx_launcher_lib::commands::verify")->info("Verify cancel requested");
    return {};
}

std::expected<Json, std::string> get_verify_report(verifier::VerifyEngineState &state) {
    // The report is copied under the guard, so the conversion to JSON runs without holding it.
    auto copy = state.last_report.with([](std::optional<verifier::VerifyReport> &last) {
        return last ? std::optional(verifier::clone_verify_report(*last)) : std::nullopt;
    });
    if (!copy)
        return std::unexpected("Lock poisoned: " + copy.error());
    if (!*copy)
        return Json(nullptr);
    return record::write(**copy);
}

} // namespace vx::commands::verify
