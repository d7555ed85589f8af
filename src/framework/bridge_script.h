// The page-side half of the bridge, injected into the top frame before the page's own scripts.
#pragma once

#include <string>

namespace vx::framework {

// `report_first_paint` (test builds) makes the page tell the launcher when it first painted.
std::string bridge_script(bool report_first_paint);

} // namespace vx::framework
