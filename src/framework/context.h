// The application context: the one configuration record the framework takes at start-up
// (identity, the main window, the page's policy and assets, the update feed, icons and the
// permission set). The application folder `app/` builds it; it is constant afterwards.
#pragma once

#include "framework/assets.h"
#include "framework/permissions.h"
#include "lib/app_handle.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vx::framework {

struct PackageInfo {
    std::string product_name;
    std::string version;
    std::vector<std::string> authors;
    std::string description;
    std::string package_name;
};

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html"; // an embedded asset
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    bool center = false;
    bool decorations = true;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool visible = true, focus = true;
    bool shadow = true;
    bool drag_drop = true;
    bool fullscreen = false, maximized = false, transparent = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool content_protected = false, skip_taskbar = false;
    bool zoom_hotkeys = false, incognito = false, extensions = false;
    bool javascript = true;
    bool https_scheme = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints; // "{{current_version}}" is replaced before a request
    std::string public_key;             // Base64 of a minisign public-key file
};

struct Icon {
    int width = 0, height = 0;
    std::span<const unsigned char> rgba; // width * height * 4 bytes
};

struct Context {
    AppInfo identity;
    PackageInfo package;
    WindowConfig window;
    std::string policy; // content-security policy as configured
    // Origins the page requests cross-origin ("https://host" or "https://*.domain"): the web
    // view's cross-origin allow-list names them, so their servers need not answer CORS.
    std::vector<std::string> remote_origins;
    UpdaterConfig updater;
    std::vector<std::string> bundle_icons;
    std::optional<Icon> default_icon;
    PermissionSet permissions;
    AssetTable assets;
    std::optional<std::string> dev_url; // development builds load the page from its dev server
};

// The update request address: the endpoint with the running version in place.
std::string updater_url(std::string_view endpoint, std::string_view version);

} // namespace vx::framework
