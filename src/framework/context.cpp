// Helpers over the application context.
#include "framework/context.h"

namespace vx::framework {

// Fills the running version into an update endpoint, resuming behind each inserted text so that a
// version containing the placeholder cannot loop forever.
std::string updater_url(std::string_view endpoint, std::string_view version) {
    std::string url(endpoint);
    constexpr std::string_view kPlaceholder = "{{current_version}}";
    for (auto pos = url.find(kPlaceholder); pos != std::string::npos;
         pos = url.find(kPlaceholder, pos + version.size()))
        url.replace(pos, kPlaceholder.size(), version);
    return url;
}

} // namespace vx::framework
