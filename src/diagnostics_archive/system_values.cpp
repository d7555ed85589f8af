// Operating-system values and the launcher version as texts.
#include "diagnostics_archive/system_values.h"

#include "platform/os_info.h"

#include <fmt/format.h>

namespace vx::diagnostics_archive {

// Turns the operating system's kind and version and the application's version into texts, with a
// fixed word where a version is absent: "Unknown" for the system, "unknown" in lower case for the
// launcher.
SystemValues system_values() {
    auto info = platform::os_info();
    SystemValues values;
    values.os_name = info.kind;
    values.os_version = info.version ? fmt::format("{}.{}.{}", (*info.version)[0],
                                                   (*info.version)[1], (*info.version)[2])
                                     : "Unknown";
    values.os_arch = "x86_64";
    return values;
}

std::string launcher_version(const AppHandle &app) {
    const auto &version = app.info().version;
    return version.empty() ? "unknown" : version;
}

} // namespace vx::diagnostics_archive
