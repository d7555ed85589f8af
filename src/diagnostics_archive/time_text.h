// Times as the diagnostics write them: RFC 3339 in UTC with the offset "+00:00".
#pragma once

#include <chrono>
#include <string>

namespace vx::diagnostics_archive {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-05-01T12:30:45.123+00:00": the fraction of a second with 3, 6 or 9 digits, the fewest
// that show every non-zero digit, and left out when it is zero.
std::string rfc3339_utc(SysNanos time);

// "2024-05-01T12:30:45+00:00": whole seconds, the fraction cut off.
std::string rfc3339_utc_seconds(std::chrono::sys_seconds time);

} // namespace vx::diagnostics_archive
