// Fitting the main window to its monitor: a window whose inner size (physical pixels) is larger
// than the monitor in either direction is shrunk to the monitor's logical size less 20 x 80,
// never below 800 x 500; a window that fits is left as it is.
#pragma once

#include <optional>

namespace vx {

struct LogicalSize {
    double width = 0, height = 0;
};

inline constexpr double kFitMarginX = 20, kFitMarginY = 80;
inline constexpr double kFitMinWidth = 800, kFitMinHeight = 500;

// The new logical inner size, or none when the window fits.
std::optional<LogicalSize> fit_to_monitor(double inner_width, double inner_height,
                                          double monitor_width, double monitor_height,
                                          double scale);

} // namespace vx
