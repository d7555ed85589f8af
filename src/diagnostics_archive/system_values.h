// The values the environment report and the diagnostics archive share: the launcher's version and
// the operating system's name, version and architecture as texts.
#pragma once

#include "lib/app_handle.h"

#include <string>

namespace vx::diagnostics_archive {

struct SystemValues {
    std::string os_name;
    std::string os_version; // "{major}.{minor}.{build}", or "Unknown"
    std::string os_arch;    // always "x86_64", the architecture the launcher is built for
};

SystemValues system_values();

// The application's version, or "unknown" when it carries none.
std::string launcher_version(const AppHandle &app);

} // namespace vx::diagnostics_archive
