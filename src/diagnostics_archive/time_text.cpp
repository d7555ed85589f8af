// RFC 3339 texts in UTC.
#include "diagnostics_archive/time_text.h"

#include <fmt/format.h>

namespace vx::diagnostics_archive {

namespace {

// Formats time points by splitting them into a calendar day and the time since its midnight; both
// public functions share this part and append the offset, one of them after a fraction.
std::string date_time(std::chrono::sys_seconds time) {
    auto days = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day date{days};
    std::chrono::hh_mm_ss clock{time - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

} // namespace

std::string rfc3339_utc(SysNanos time) {
    // Rounds down rather than towards zero, so the remainder is not negative before 1970 either:
    // -0.25 s gives second -1 and 750,000,000 ns, written as "23:59:59.750".
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto nanos = (time - seconds).count();
    std::string text = date_time(seconds);
    if (nanos != 0) {
        // 120,000,000 ns gives ".120"; 1,500,000 ns is no whole number of milliseconds and gives
        // ".001500".
        if (nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            text += fmt::format(".{:06}", nanos / 1'000);
        else
            text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

std::string rfc3339_utc_seconds(std::chrono::sys_seconds time) {
    return date_time(time) + "+00:00";
}

} // namespace vx::diagnostics_archive
