// The launcher's application context: identity, the main window, the page's policy, the update
// feed and key, icons, the permission set and the embedded page assets.
#pragma once

#include "framework/context.h"

namespace vx::app {

// Builds the context; run once at start-up on the context thread.
framework::Context generated_context();

// The parts, each kept apart for its tests.
framework::PermissionSet permission_set();
std::string content_security_policy();
// The https origins the page reaches itself (API, community subdomains, update server, website).
std::vector<std::string> page_remote_origins();
framework::Icon default_window_icon();

} // namespace vx::app
