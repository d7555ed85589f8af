// `dismiss_update` body.
#include "commands/updater/dismiss_update.h"

#include "lib/logging.h"

#include <fmt/format.h>

namespace vx::commands::updater {

// Stores the version in the shared updater state under its guard, replacing any earlier one; if
// the guarded access fails, it answers with a lock error and logs nothing.
std::expected<void, std::string> dismiss_update(UpdaterState& state, const std::string& version) {
    auto stored = state.dismissed_version.with([&](std::optional<std::string>& dismissed) {
        dismissed = version;
    });
    if (!stored) return std::unexpected(fmt::format("Lock error: {}", stored.error()));
    log::get("vx_launcher_lib::commands::updater")->info("User dismissed update v{}", version);
    return {};
}

} // namespace vx::commands::updater
