// The application context's constant values. The API server, the community's domain and the
// update key are build settings (see cmake/assets.cmake).
#include "app/context.h"

#include "app/generated_assets.h"

#include <fmt/format.h>

#ifndef VX_API_SERVER
#define VX_API_SERVER "https://api.vexmoor.com"
#endif
#ifndef VX_COMMUNITY_DOMAIN
#define VX_COMMUNITY_DOMAIN "vexmoor.com"
#endif
#ifndef VX_UPDATE_PUBLIC_KEY
#define VX_UPDATE_PUBLIC_KEY ""
#endif

namespace vx::app {

namespace {

constexpr std::string_view kFontStyleHost = "https://fonts.googleapis.com";
constexpr std::string_view kFontFileHost = "https://fonts.gstatic.com";

framework::WindowConfig main_window() {
    framework::WindowConfig w;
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

std::string content_security_policy() {
    return fmt::format("default-src 'self'; img-src 'self' https: data:; media-src 'self'; "
                       "style-src 'self' 'unsafe-inline' {}; font-src 'self' {}; "
                       "connect-src 'self' {} https://*.{}",
                       kFontStyleHost, kFontFileHost, VX_API_SERVER, VX_COMMUNITY_DOMAIN);
}

framework::Context generated_context() {
    framework::Context c;
    c.identity = AppInfo{"Vexmoor Launcher", "0.2.4", "com.vexmoor.launcher", "vx-launcher"};
    c.package = {"Vexmoor Launcher", "0.2.4", {}, "Vexmoor Launcher", "vx-launcher"};
    c.window = main_window();
    c.policy = content_security_policy();
    c.updater.endpoints = {std::string(VX_API_SERVER) +
                           "/api/v2/launcher/update-check?current={{current_version}}"};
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
