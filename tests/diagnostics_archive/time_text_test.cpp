// RFC 3339 texts of the diagnostics: the fraction rule of collectedAt and whole seconds.
#include "diagnostics_archive/time_text.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace vx::diagnostics_archive;

TEST(TimeText, FractionHasThreeSixOrNineDigitsOrNone) {
    const auto base = sys_days{year{2024} / 5 / 1} + hours{12} + minutes{30} + seconds{45};
    const std::pair<nanoseconds, std::string> cases[] = {
        {nanoseconds{0}, "2024-05-01T12:30:45+00:00"},
        {milliseconds{500}, "2024-05-01T12:30:45.500+00:00"},
        {milliseconds{7}, "2024-05-01T12:30:45.007+00:00"},
        {microseconds{123456}, "2024-05-01T12:30:45.123456+00:00"},
        {microseconds{120}, "2024-05-01T12:30:45.000120+00:00"},
        {nanoseconds{123456700}, "2024-05-01T12:30:45.123456700+00:00"},
        {nanoseconds{1}, "2024-05-01T12:30:45.000000001+00:00"},
    };
    for (const auto &[fraction, text] : cases)
        EXPECT_EQ(rfc3339_utc(base + fraction), text);
    EXPECT_EQ(rfc3339_utc(SysNanos{}), "1970-01-01T00:00:00+00:00");
}

TEST(TimeText, WholeSeconds) {
    EXPECT_EQ(
        rfc3339_utc_seconds(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
        "1999-12-31T23:59:59+00:00");
}
