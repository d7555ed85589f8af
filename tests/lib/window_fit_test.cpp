// Fitting the main window to its monitor.
#include "lib/window_fit.h"

#include <gtest/gtest.h>

namespace {

// A table of window and monitor sizes is run through fit_to_monitor, which gives no value when the
// window already fits and a new logical size otherwise. Window and monitor sizes go in as physical
// pixels and are divided by the scale.
struct FitCase {
    const char *name;
    double inner_w, inner_h, mon_w, mon_h, scale;
    std::optional<vx::LogicalSize> expected;
};

TEST(WindowFit, Cases) {
    // A new size is the monitor less 20 by 80, but at least 800 by 500. For 2560x1440 at 1.5 the
    // monitor is 1706.67x960, which gives 1686.67x880. Both sides are replaced even if one is too
    // large: 2000x500 becomes 1900x1000.
    const FitCase cases[] = {
        {"first start on 1366x768", 1600, 1000, 1366, 768, 1.0, vx::LogicalSize{1346, 688}},
        {"saved size on 2560x1440 at 1.5", 2400, 1500, 2560, 1440, 1.5,
         vx::LogicalSize{2560 / 1.5 - 20, 880}},
        {"small monitor never below 800x500", 1600, 1000, 800, 600, 1.0, vx::LogicalSize{800, 520}},
        {"tiny monitor clamps both", 1600, 1000, 640, 480, 1.0, vx::LogicalSize{800, 500}},
        {"exact fit unchanged", 1920, 1080, 1920, 1080, 1.0, std::nullopt},
        {"only width too large", 2000, 500, 1920, 1080, 1.0, vx::LogicalSize{1900, 1000}},
        {"fits", 1600, 1000, 1920, 1080, 1.0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto got = vx::fit_to_monitor(c.inner_w, c.inner_h, c.mon_w, c.mon_h, c.scale);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        EXPECT_DOUBLE_EQ(got->width, c.expected->width);
        EXPECT_DOUBLE_EQ(got->height, c.expected->height);
    }
    // Pins the width as a plain number, where the table repeats the calculation.
    EXPECT_NEAR(vx::fit_to_monitor(2400, 1500, 2560, 1440, 1.5)->width, 1686.67, 0.005);
}

} // namespace
