// The application context's constant values. The API server, the community's domain and the
// update key are build settings (see cmake/assets.cmake).
#include "app/context.h"

#include "app/generated_assets.h"

#include <fmt/format.h>

#include <algorithm>

#ifndef VX_API_BASE
// This value only forms the update endpoint in generated_context, while VX_API_ORIGIN only feeds
// the page's origin list. Neither is derived from the other, so a build that moves the API has to
// set both.
#define VX_API_BASE "https://api.vexmoor.com/api/v2"
#endif
#ifndef VX_API_ORIGIN
#define VX_API_ORIGIN "https://api.vexmoor.com"
#endif
#ifndef VX_UPDATE_HOST
#define VX_UPDATE_HOST "https://updates.vexmoor.net"
#endif
#ifndef VX_SITE_HOST
#define VX_SITE_HOST "https://vexmoor.com"
#endif
#ifndef VX_COMMUNITY_DOMAIN
// An override must be a string literal, because page_remote_origins joins it to the wildcard
// prefix by literal concatenation.
#define VX_COMMUNITY_DOMAIN "vexmoor.com"
#endif
#ifndef VX_UPDATE_PUBLIC_KEY
#define VX_UPDATE_PUBLIC_KEY ""
#endif

namespace vx::app {

namespace {

framework::WindowConfig main_window() {
    framework::WindowConfig w;
    // permission_set grants its operations to a window by this exact label, so the two strings
    // must change together.
    w.label = "main";
    w.url = "index.html";
    w.title = "Vexmoor Launcher";
    w.width = 1600;
    w.height = 1000;
    w.min_width = 800;
    w.min_height = 500;
    w.center = true;
    w.decorations = false;
    w.resizable = w.maximizable = w.minimizable = w.closable = true;
    w.visible = w.focus = true;
    w.shadow = true;
    w.drag_drop = true;
    return w;
}

} // namespace

std::vector<std::string> page_remote_origins() {
    std::vector<std::string> out;
    // Taking each origin by value gives a copy that can be moved from, which the const elements of
    // the initializer list would not allow. First occurrences keep their order: if the update and
    // site hosts were set to the same text, the result would hold three entries.
    for (std::string origin :
         {std::string(VX_API_ORIGIN), std::string("https://*." VX_COMMUNITY_DOMAIN),
          std::string(VX_UPDATE_HOST), std::string(VX_SITE_HOST)})
        if (std::find(out.begin(), out.end(), origin) == out.end())
            out.push_back(std::move(origin));
    return out;
}

// Fonts are part of the page's own assets, so no font service is named. The background video
// plays from a blob: address (WebKitGTK's media player reads no custom scheme).
std::string content_security_policy() {
    std::string connect = "'self'";
    for (const auto &origin : page_remote_origins())
        connect += " " + origin;
    // No script-src is given, so by this string scripts fall under default-src.
    return fmt::format("default-src 'self'; img-src 'self' https: data:; media-src 'self' blob:; "
                       "style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src {}",
                       connect);
}

framework::Context generated_context() {
    framework::Context c;
    c.identity = AppInfo{"Vexmoor Launcher", "0.2.4", "com.vexmoor.launcher", "vx-launcher"};
    c.package = {"Vexmoor Launcher", "0.2.4", {}, "Vexmoor Launcher", "vx-launcher"};
    c.window = main_window();
    c.policy = content_security_policy();
    c.remote_origins = page_remote_origins();
    // Plain concatenation keeps the double braces around current_version; fmt::format would reduce
    // them to single ones.
    c.updater.endpoints = {std::string(VX_API_BASE) +
                           "/launcher/update-check?current={{current_version}}"};
    c.updater.public_key = VX_UPDATE_PUBLIC_KEY;
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.ico"};
    c.default_icon = default_window_icon();
    c.permissions = permission_set();
    c.assets = generated::asset_table();
#ifdef VX_DEV_SERVER
    c.dev_url = "http://localhost:5173/";
#endif
    return c;
}

} // namespace vx::app
