// Logging of exceptions stopped at a callback's edge.
#include "framework/guard.h"

#include "lib/logging.h"

namespace vx::framework {

void log_escaped(const char *where, const std::exception *error) noexcept {
    try {
        log::get("vx_framework")
            ->error("{} failed: {}", where, error ? error->what() : "unknown exception");
    } catch (...) {
    }
}

} // namespace vx::framework
