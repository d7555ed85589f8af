// The window fit.
#include "lib/window_fit.h"

#include <algorithm>

namespace vx {

// Compares sizes in physical pixels but answers in logical ones: a 1920 x 1080 monitor at scale
// 1.5 is 1280 x 720, which less the margins gives 1260 x 640.
std::optional<LogicalSize> fit_to_monitor(double inner_width, double inner_height,
                                          double monitor_width, double monitor_height,
                                          double scale) {
    if (!(inner_width > monitor_width) && !(inner_height > monitor_height))
        return std::nullopt;
    // Written as a negation so that NaN also falls back to 1.
    if (!(scale > 0))
        scale = 1.0;
    return LogicalSize{std::max(monitor_width / scale - kFitMarginX, kFitMinWidth),
                       std::max(monitor_height / scale - kFitMarginY, kFitMinHeight)};
}

} // namespace vx
