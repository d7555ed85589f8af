// The permission set granted to the window "main" for the embedded page: 127 framework
// operations, written as the core default sets plus the facilities' grants, with the scopes of
// the six file-access operations.
#include "app/context.h"

#include <array>

namespace vx::app {

namespace {

using namespace std::string_view_literals;

// Each list relies on std::array deduction, which needs every element to have the same type. The
// sv suffix makes them all string_view, so an entry added without it does not compile. The length
// follows from the list, eight here, and needs no separate update.
constexpr std::array kApp{"app:version"sv,           "app:name"sv,
                          "app:framework_version"sv, "app:identifier"sv,
                          "app:bundle_type"sv,       "app:register_listener"sv,
                          "app:remove_listener"sv,   "app:supports_multiple_windows"sv};
constexpr std::array kEvents{"event:listen"sv, "event:unlisten"sv, "event:emit"sv,
                             "event:emit_to"sv};
constexpr std::array kImages{"image:new"sv, "image:from_bytes"sv, "image:from_path"sv,
                             "image:rgba"sv, "image:size"sv};
constexpr std::array kMenus{"menu:new"sv,
                            "menu:append"sv,
                            "menu:prepend"sv,
                            "menu:insert"sv,
                            "menu:remove"sv,
                            "menu:remove_at"sv,
                            "menu:items"sv,
                            "menu:get"sv,
                            "menu:popup"sv,
                            "menu:create_default"sv,
                            "menu:set_as_app_menu"sv,
                            "menu:set_as_window_menu"sv,
                            "menu:text"sv,
                            "menu:set_text"sv,
                            "menu:is_enabled"sv,
                            "menu:set_enabled"sv,
                            "menu:set_accelerator"sv,
                            "menu:set_as_windows_menu_for_nsapp"sv,
                            "menu:set_as_help_menu_for_nsapp"sv,
                            "menu:is_checked"sv,
                            "menu:set_checked"sv,
                            "menu:set_icon"sv};
constexpr std::array kPaths{
    "path:resolve_directory"sv, "path:resolve"sv, "path:normalize"sv, "path:join"sv,
    "path:dirname"sv,           "path:extname"sv, "path:basename"sv,  "path:is_absolute"sv};
constexpr std::array kResources{"resources:close"sv};
constexpr std::array kTray{"tray:new"sv,
                           "tray:get_by_id"sv,
                           "tray:remove_by_id"sv,
                           "tray:set_icon"sv,
                           "tray:set_menu"sv,
                           "tray:set_tooltip"sv,
                           "tray:set_title"sv,
                           "tray:set_visible"sv,
                           "tray:set_temp_dir_path"sv,
                           "tray:set_icon_as_template"sv,
                           "tray:set_icon_with_as_template"sv,
                           "tray:set_show_menu_on_left_click"sv};
constexpr std::array kWebview{"webview:get_all_webviews"sv, "webview:webview_position"sv,
                              "webview:webview_size"sv, "webview:internal_toggle_devtools"sv};
// Besides the queries, this list holds window:internal_toggle_maximize, which is not a plain read.
// The operations for moving, closing and resizing by the page's own controls are kept in
// kWindowControl.
constexpr std::array kWindowQueries{
    "window:get_all_windows"sv,    "window:scale_factor"sv,
    "window:inner_position"sv,     "window:outer_position"sv,
    "window:inner_size"sv,         "window:outer_size"sv,
    "window:is_fullscreen"sv,      "window:is_minimized"sv,
    "window:is_maximized"sv,       "window:is_focused"sv,
    "window:is_decorated"sv,       "window:is_resizable"sv,
    "window:is_maximizable"sv,     "window:is_minimizable"sv,
    "window:is_closable"sv,        "window:is_visible"sv,
    "window:is_enabled"sv,         "window:title"sv,
    "window:current_monitor"sv,    "window:primary_monitor"sv,
    "window:monitor_from_point"sv, "window:available_monitors"sv,
    "window:cursor_position"sv,    "window:theme"sv,
    "window:is_always_on_top"sv,   "window:activity_name"sv,
    "window:scene_identifier"sv,   "window:internal_toggle_maximize"sv};
// main_window turns the system decorations off, so these grants are what let the page offer its
// own minimize, maximize and close controls and a drag area.
constexpr std::array kWindowControl{"window:close"sv,           "window:minimize"sv,
                                    "window:maximize"sv,        "window:unmaximize"sv,
                                    "window:toggle_maximize"sv, "window:start_dragging"sv};
constexpr std::array kDialogDefault{"dialog:message"sv, "dialog:open"sv, "dialog:save"sv};
// Both names are already in kDialogDefault, so this list adds no new operation. Removing one here
// alone would leave it granted through the other group, and the reverse holds too.
constexpr std::array kDialogNamed{"dialog:open"sv, "dialog:save"sv};
// The "fs:" prefix is what permission_set looks for when it attaches folder scopes. A file
// operation named without that prefix would miss the scope step.
constexpr std::array kFileAccess{"fs:create"sv,    "fs:exists"sv, "fs:mkdir"sv,
                                 "fs:read_file"sv, "fs:remove"sv, "fs:write_file"sv};
constexpr std::array kLog{"log:write"sv};
constexpr std::array kShell{"shell:open"sv};
constexpr std::array kStore{
    "store:load"sv,    "store:get_store"sv, "store:set"sv,    "store:get"sv,  "store:has"sv,
    "store:delete"sv,  "store:clear"sv,     "store:reset"sv,  "store:keys"sv, "store:values"sv,
    "store:entries"sv, "store:length"sv,    "store:reload"sv, "store:save"sv};
constexpr std::array kUpdater{"updater:check"sv, "updater:download"sv, "updater:install"sv,
                              "updater:download_and_install"sv};
// Repeats a name from kWindowQueries; withdrawing the operation means removing it from both lists.
constexpr std::array kNamedWindowQuery{"window:is_maximized"sv};

} // namespace

// Works in two stages: the named groups are first resolved into one grant list, then the file
// operations in that list receive their folders. The result goes into the context through
// generated_context.
framework::PermissionSet permission_set() {
    using framework::GrantGroup;
    using framework::ScopeFolder;
    // The 19 groups hold 131 names, of which 127 are distinct. The four repeats are dialog:open,
    // dialog:save, shell:open and window:is_maximized. A new list has no effect until it is named
    // here, and kShell is entered under two group names on purpose of the grouping, not as two
    // operations.
    const std::array groups{
        GrantGroup{"core:app", kApp},
        GrantGroup{"core:event", kEvents},
        GrantGroup{"core:image", kImages},
        GrantGroup{"core:menu", kMenus},
        GrantGroup{"core:path", kPaths},
        GrantGroup{"core:resources", kResources},
        GrantGroup{"core:tray", kTray},
        GrantGroup{"core:webview", kWebview},
        GrantGroup{"core:window", kWindowQueries},
        GrantGroup{"window control", kWindowControl},
        GrantGroup{"dialog:default", kDialogDefault},
        GrantGroup{"dialog: open and save", kDialogNamed},
        GrantGroup{"file access", kFileAccess},
        GrantGroup{"log:default", kLog},
        GrantGroup{"shell:default", kShell},
        GrantGroup{"shell: open", kShell},
        GrantGroup{"store:default", kStore},
        GrantGroup{"updater:default", kUpdater},
        GrantGroup{"window: is maximized", kNamedWindowQuery},
    };
    framework::PermissionSet set;
    set.identifier = "main-capability";
    // Must equal the label that main_window sets.
    set.windows = {"main"};
    set.local_only = true;
    // Has to come before the loop below, since scopes are set on the resolved grants and the
    // groups carry none.
    set.grants = framework::resolve_grants(groups);
    // Taken by reference so that the scope changes land in the set that is returned.
    for (auto &g : set.grants) {
        // The colon is part of the test, so only names in the "fs" family match. Other grants keep
        // whatever scope state resolve_grants gave them.
        if (!g.operation.starts_with("fs:"))
            continue;
        g.scoped = true;
        // The assignment replaces any earlier scope rather than adding to it. It applies to every
        // "fs:" name, so an operation added to kFileAccess gets these two folders without further
        // code.
        g.scope = {ScopeFolder::AppData, ScopeFolder::AppLocalData};
        // Only reading extends to the log folder: fs:read_file ends with three folders, while the
        // other five, such as fs:write_file and fs:remove, stay at two. The push must follow the
        // assignment above, which would otherwise discard it.
        if (g.operation == "fs:read_file")
            g.scope.push_back(ScopeFolder::AppLog);
    }
    return set;
}

} // namespace vx::app
