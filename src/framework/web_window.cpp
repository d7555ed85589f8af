// The window: creation from the window record, show/hide/minimize/maximize, sizes in logical and
// physical pixels, the monitor, resize edges and window dragging without system decorations,
// navigation rules and the close request.
#include "framework/web_window.h"
#include "framework/signals.h"

#include "framework/app_impl.h"
#include "framework/bridge_script.h"
#include "framework/guard.h"
#include "framework/shell_open_rule.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/shell_open.h"

#include <cmath>
#include <cstdlib>

namespace vx::framework {

namespace {

// Wraps one GTK top-level window holding one WebKit view. The constructor builds and realizes both
// without showing them; load gives the view its page and present_first_time shows the window if
// the configuration wants it visible. GTK and WebKit then call the static handlers, which get the
// window back from their data pointer, update the cached state (size, last press, maximized,
// fullscreen) and pass resize, focus and close events to the application. The edge test and
// dragging depend on that cached state. Sizes are kept in logical pixels and reported in physical
// ones.
constexpr int kEdge = 6; // pixels along each border that resize the frameless window

} // namespace

WebWindow::WebWindow(GtkApp &app, WindowConfig config) : app_(app), config_(std::move(config)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The window holds a reference of its own, so that window_ stays a valid pointer until the
    // destructor gives it back, even after the widget is destroyed.
    g_object_ref_sink(window_);
    auto *win = GTK_WINDOW(window_);
    gtk_window_set_title(win, config_.title.c_str());
    gtk_window_set_decorated(win, config_.decorations);
    gtk_window_set_resizable(win, config_.resizable);
    gtk_window_set_deletable(win, config_.closable);
    gtk_window_set_skip_taskbar_hint(win, config_.skip_taskbar);
    gtk_window_set_keep_above(win, config_.always_on_top);
    gtk_window_set_keep_below(win, config_.always_on_bottom);
    gtk_window_set_accept_focus(win, config_.focus);
    if (config_.center)
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // Remembered in logical pixels because inner_size answers from these two until the window is
    // mapped.
    requested_w_ = config_.width;
    requested_h_ = config_.height;
    gtk_window_set_default_size(win, static_cast<int>(config_.width),
                                static_cast<int>(config_.height));
    // One bound is enough to set the hint; the missing one becomes 0, which asks for no minimum in
    // that direction.
    if (config_.min_width || config_.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(config_.min_width.value_or(0));
        hints.min_height = static_cast<int>(config_.min_height.value_or(0));
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (app_.context().default_icon) {
        const auto &icon = *app_.context().default_icon;
        // The bytes are not copied: the pixbuf reads the icon's own memory, so the context's icon
        // must stay in place and unchanged while the window uses it. Each row is width * 4 bytes
        // with no padding, one byte for each of R, G, B and A.
        GBytes *bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                      icon.width, icon.height, icon.width * 4);
        gtk_window_set_icon(win, pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }
    build_view();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    connect_signals();
    // Realizing creates the GDK window without showing it. current_monitor needs that window and
    // answers an error without it. The signals are connected before this, so no state change from
    // here on is missed.
    gtk_widget_realize(window_);
    if (config_.maximized)
        gtk_window_maximize(win);
    if (config_.fullscreen)
        gtk_window_fullscreen(win);
}

// The flag is set under events_mutex_ before the widgets go, so code that reads it under the same
// lock finds the window closed before its widget is destroyed. The lock is released first, because
// destroying a widget can run signal handlers.
WebWindow::~WebWindow() {
    {
        std::lock_guard lock(events_mutex_);
        closed_ = true;
    }
    if (window_) {
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }
}

void WebWindow::build_view() {
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    // The part after "::" names the script message handler, so only messages posted to "vx" reach
    // the callback.
    connect(ucm, "script-message-with-reply-received::vx", &WebWindow::on_script_message_cb, this);
    bool first_paint = false;
#ifdef VX_TEST_BUILD
    first_paint = std::getenv("VX_TEST_FIRST_PAINT_FILE") != nullptr;
#endif
    add_bridge_scripts(ucm, first_paint);
    if (const auto &config = app_.test_config_script()) {
        // Only our own documents get it; the script checks the origin once more itself.
        std::string pattern = app_.local_origin() + "/*";
        // WebKit reads the list up to its null entry and adds the script only to pages whose
        // address matches the pattern, in the top frame and before the page's own scripts run.
        const char *allow[] = {pattern.c_str(), nullptr};
        WebKitUserScript *test_script =
            webkit_user_script_new(config->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, test_script);
        webkit_user_script_unref(test_script);
    }

    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config_.javascript);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // The web inspector is available only when the context names a development URL.
    webkit_settings_set_enable_developer_extras(settings, app_.context().dev_url.has_value());
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);

    bool automation = false;
#ifdef VX_TEST_BUILD
    automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#endif
    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, so they are passed here and not through setters afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                         "user-content-manager", ucm, "settings", settings,
                                         "is-controlled-by-automation", automation, nullptr));
    g_object_ref_sink(view_);
    g_object_unref(ucm);
    // Requests to these hosts skip the CORS check, so their servers need not answer it.
    std::vector<const char *> allowlist;
    for (const auto &pattern : app_.cors_allowlist())
        allowlist.push_back(pattern.c_str());
    // The list is passed as a bare array of pointers, so a null entry has to mark its end.
    allowlist.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view_, allowlist.data());
    g_object_unref(settings);
    // GdkRGBA takes channels from 0 to 1, hence the division: 0x0a is 10 / 255, about 0.04. The
    // view shows this near-black until a page paints over it.
    GdkRGBA background{0x0a / 255.0, 0x05 / 255.0, 0x06 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    // GDK delivers only the event kinds a widget asks for; the resize edges need pointer motion
    // for the cursor and button presses to start the drag.
    gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
}

void WebWindow::connect_signals() {
    connect(window_, "delete-event", &WebWindow::on_delete, this);
    connect(window_, "window-state-event", &WebWindow::on_window_state, this);
    connect(window_, "focus-in-event", &WebWindow::on_focus_in, this);
    connect(window_, "focus-out-event", &WebWindow::on_focus_out, this);
    connect(view_, "size-allocate", &WebWindow::on_size_allocate, this);
    connect(view_, "button-press-event", &WebWindow::on_button_press, this);
    connect(view_, "motion-notify-event", &WebWindow::on_motion, this);
    connect(view_, "decide-policy", &WebWindow::on_policy_cb, this);
    connect(view_, "load-changed", &WebWindow::on_load_changed, this);
    connect(view_, "create", &WebWindow::on_create, this);
    connect(view_, "close", &WebWindow::on_view_close, this);
}

void WebWindow::load(const std::string &url) {
    webkit_web_view_load_uri(view_, url.c_str());
}

// A window configured without focus is still shown, but not presented, since presenting it would
// also ask the desktop to activate it.
void WebWindow::present_first_time() {
    if (!config_.visible)
        return;
    gtk_widget_show(window_);
    if (config_.focus)
        gtk_window_present(GTK_WINDOW(window_));
}

void WebWindow::show() {
    gtk_widget_show(window_);
}
void WebWindow::hide() {
    gtk_widget_hide(window_);
}
void WebWindow::unminimize() {
    gtk_window_deiconify(GTK_WINDOW(window_));
}
// Presenting activates the window; the view must also grab the focus inside it, or key presses
// could go to no page.
void WebWindow::set_focus() {
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}
bool WebWindow::is_visible() const {
    return gtk_widget_get_visible(window_);
}
void WebWindow::minimize() {
    gtk_window_iconify(GTK_WINDOW(window_));
}
void WebWindow::maximize() {
    gtk_window_maximize(GTK_WINDOW(window_));
}
void WebWindow::unmaximize() {
    gtk_window_unmaximize(GTK_WINDOW(window_));
}

double WebWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(window_);
}

// Before the window is mapped GTK has no real size to report, so the requested one is answered:
// 800 logical pixels at scale 2 give 1600. This method has no failing path of its own.
std::expected<PhysicalSize, std::string> WebWindow::inner_size() const {
    double scale = scale_factor();
    if (gtk_widget_get_mapped(window_)) {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        return PhysicalSize{w * scale, h * scale};
    }
    return PhysicalSize{requested_w_ * scale, requested_h_ * scale};
}

std::expected<void, std::string> WebWindow::set_inner_size(double logical_width,
                                                           double logical_height) {
    // Written as a negated "greater than" so that NaN is refused along with zero and negative
    // sizes; "<= 0" would let NaN through.
    if (!(logical_width > 0) || !(logical_height > 0))
        return std::unexpected(std::string("invalid window size"));
    int w = static_cast<int>(std::lround(logical_width)),
        h = static_cast<int>(std::lround(logical_height));
    requested_w_ = logical_width;
    requested_h_ = logical_height;
    // A mapped window is resized at once. For one not yet mapped the size becomes the default it
    // opens with, and the values stored above let inner_size answer it already.
    if (gtk_widget_get_mapped(window_))
        gtk_window_resize(GTK_WINDOW(window_), w, h);
    else
        gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
    return {};
}

// GDK gives the geometry in logical pixels, so position and size are multiplied by the monitor's
// own scale: a width of 1920 at scale 2 is reported as 3840. A null monitor gives an empty result,
// and a monitor without a model name gets an empty one.
std::optional<Monitor> WebWindow::monitor_info(GdkMonitor *monitor) const {
    if (!monitor)
        return std::nullopt;
    GdkRectangle geo{};
    gdk_monitor_get_geometry(monitor, &geo);
    double scale = gdk_monitor_get_scale_factor(monitor);
    const char *model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", geo.x * scale,      geo.y * scale,
                   geo.width * scale,  geo.height * scale, scale};
}

std::expected<std::optional<Monitor>, std::string> WebWindow::current_monitor() const {
    GdkWindow *gdk = gtk_widget_get_window(window_);
    GdkDisplay *display = gtk_widget_get_display(window_);
    if (!gdk || !display)
        return std::unexpected(std::string("the window is not realized"));
    return monitor_info(gdk_display_get_monitor_at_window(display, gdk));
}

// Both the desktop's close button and a page closing its window end up here. The event carries a
// pointer to the local flag, so a listener must set it before window_event returns; a later answer
// comes too late and the pointer is dangling by then. If nobody objects, the window is hidden
// first and the program is then asked to exit with code 0.
void WebWindow::request_close() {
    bool prevent = false;
    WindowEvent event{WindowEvent::Kind::CloseRequested, {}, &prevent};
    app_.window_event(*this, event);
    if (!prevent) {
        gtk_widget_hide(window_);
        app_.exit(0);
    }
}

// GTK needs the button, screen position and time of a real press to hand the move to the desktop,
// so the press stored by on_button_press is used. Clearing the button afterwards lets one press
// start at most one drag.
std::expected<void, std::string> WebWindow::start_dragging() {
    if (last_press_.button == 0)
        return std::unexpected(std::string("no mouse button is down"));
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button),
                               static_cast<gint>(last_press_.root_x),
                               static_cast<gint>(last_press_.root_y), last_press_.time);
    last_press_.button = 0;
    return {};
}

// Answers whether a point of the view lies on a resize border, and writes `edge` only if it does.
// Windows that are fixed in size, decorated, maximized or fullscreen have no such border. In a
// view 800 wide, x from 0 to 5 is the left border and x from 794 the right one.
bool WebWindow::edge_at(double x, double y, GdkWindowEdge &edge) const {
    if (!config_.resizable || config_.decorations || maximized_ || fullscreen_)
        return false;
    int w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
    int h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    bool left = x < kEdge, right = x >= w - kEdge, top = y < kEdge, bottom = y >= h - kEdge;
    // Corners are tested before sides, since a corner point also satisfies both side tests and
    // would otherwise resize in one direction only.
    if (top && left)
        edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (top && right)
        edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (bottom && left)
        edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (bottom && right)
        edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (top)
        edge = GDK_WINDOW_EDGE_NORTH;
    else if (bottom)
        edge = GDK_WINDOW_EDGE_SOUTH;
    else if (left)
        edge = GDK_WINDOW_EDGE_WEST;
    else if (right)
        edge = GDK_WINDOW_EDGE_EAST;
    else
        return false;
    return true;
}

gboolean WebWindow::on_button_press(GtkWidget *, GdkEventButton *event, gpointer data) {
    return guarded("WebWindow::on_button_press", [&]() -> gboolean {
        auto *self = static_cast<WebWindow *>(data);
        // GDK sends extra events for double and triple clicks besides the plain presses; they are
        // skipped here so that a double click does not record or start anything twice.
        if (event->type != GDK_BUTTON_PRESS)
            return FALSE;
        // Stored for every plain press, before the edge test, because start_dragging receives no
        // event and relies on this copy.
        self->last_press_ = {event->button, event->x_root, event->y_root, event->time};
        GdkWindowEdge edge;
        if (event->button == GDK_BUTTON_PRIMARY && self->edge_at(event->x, event->y, edge)) {
            gtk_window_begin_resize_drag(
                GTK_WINDOW(self->window_), edge, static_cast<gint>(event->button),
                static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
            // Stops the event here, so the page does not see a click that began a resize.
            return TRUE;
        }
        return FALSE;
    });
}

gboolean WebWindow::on_motion(GtkWidget *widget, GdkEventMotion *event, gpointer data) {
    return guarded("WebWindow::on_motion", [&]() -> gboolean {
        auto *self = static_cast<WebWindow *>(data);
        GdkWindowEdge edge;
        if (self->edge_at(event->x, event->y, edge)) {
            // Indexed by GdkWindowEdge, so the order must follow that enumeration: north-west is
            // 0, north 1, north-east 2, west 3, and south-east 7.
            static const char *kNames[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                           "e-resize",  "sw-resize", "s-resize",  "se-resize"};
            GdkCursor *cursor =
                gdk_cursor_new_from_name(gtk_widget_get_display(widget), kNames[edge]);
            gdk_window_set_cursor(event->window, cursor);
            if (cursor)
                g_object_unref(cursor);
            self->cursor_on_edge_ = true;
            return TRUE; // keep the page from replacing the resize cursor
        }
        // The cursor is reset only on the first motion after leaving the border; doing it on each
        // motion would override the cursors the page sets itself.
        if (self->cursor_on_edge_) {
            gdk_window_set_cursor(event->window, nullptr);
            self->cursor_on_edge_ = false;
        }
        return FALSE;
    });
}

gboolean WebWindow::on_delete(GtkWidget *, GdkEvent *, gpointer data) {
    return guarded("WebWindow::on_delete", [&]() -> gboolean {
        static_cast<WebWindow *>(data)->request_close();
        return TRUE; // the window is never destroyed by the desktop; request_close decides
    });
}

void WebWindow::on_size_allocate(GtkWidget *, GdkRectangle *rect, gpointer data) {
    guarded("WebWindow::on_size_allocate", [&] {
        auto *self = static_cast<WebWindow *>(data);
        double scale = self->scale_factor();
        PhysicalSize size{rect->width * scale, rect->height * scale};
        // Allocations repeat without a change, and those are dropped. The comparison is in
        // physical pixels, so 800 logical pixels going from scale 1 to scale 2 counts as a resize,
        // from 800 to 1600.
        if (size.width == self->last_size_.width && size.height == self->last_size_.height)
            return;
        self->last_size_ = size;
        if (!gtk_widget_get_mapped(self->window_))
            return;
        // Kept in logical pixels, unlike the event, so that inner_size still answers the latest
        // size when the window is hidden and no longer mapped.
        self->requested_w_ = rect->width;
        self->requested_h_ = rect->height;
        WindowEvent event{WindowEvent::Kind::Resized, size, nullptr};
        self->app_.window_event(*self, event);
    });
}

// Caches the desktop's view of the window, which can change without a call from here. edge_at
// reads the maximized and fullscreen flags to switch the resize borders off.
gboolean WebWindow::on_window_state(GtkWidget *, GdkEventWindowState *event, gpointer data) {
    return guarded("WebWindow::on_window_state", [&]() -> gboolean {
        auto *self = static_cast<WebWindow *>(data);
        auto state = event->new_window_state;
        self->minimized_ = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        self->maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    });
}

gboolean WebWindow::on_focus_in(GtkWidget *, GdkEvent *, gpointer data) {
    return guarded("WebWindow::on_focus_in", [&]() -> gboolean {
        auto *self = static_cast<WebWindow *>(data);
        self->focused_ = true;
        WindowEvent event{WindowEvent::Kind::Focused, {}, nullptr};
        self->app_.window_event(*self, event);
        return FALSE;
    });
}

gboolean WebWindow::on_focus_out(GtkWidget *, GdkEvent *, gpointer data) {
    return guarded("WebWindow::on_focus_out", [&]() -> gboolean {
        static_cast<WebWindow *>(data)->focused_ = false;
        return FALSE;
    });
}

gboolean WebWindow::on_policy_cb(WebKitWebView *, WebKitPolicyDecision *decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    return guarded("WebWindow::on_policy_cb", [&]() -> gboolean {
        return static_cast<WebWindow *>(data)->on_decide_policy(decision, type);
    });
}

// Returning true tells WebKit the decision was made here; false leaves it to WebKit's default.
// Responses are left alone. A request for a new window is always ignored here, and its address
// goes to the system's handler only if it passes both link checks. Other navigations proceed only
// within the local origin or to about:blank.
bool WebWindow::on_decide_policy(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return false;
    auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A "_blank" link: external addresses go to the system's handler, nothing opens here.
        if (is_external_link(uri) && shell_open_allowed(uri)) {
            if (auto opened = platform::open_with_default_handler(uri); !opened)
                log::get("vx_framework::shell")
                    ->warn("could not open {}: {}", text::path_excerpt(uri), opened.error());
        }
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (origin_of(uri) == app_.local_origin() || uri == "about:blank")
        return false;
    log::get("vx_framework::webview")->warn("navigation to {} refused", uri);
    webkit_policy_decision_ignore(decision);
    return true;
}

void WebWindow::on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
    guarded("WebWindow::on_load_changed", [&] {
        // Done when a load starts, before the new document's scripts run, so that listeners the
        // new page registers are not dropped with the old ones.
        if (event == WEBKIT_LOAD_STARTED)
            static_cast<WebWindow *>(data)->forget_listeners();
    });
}

// A null answer means no view is created, so a page's attempt to open a window yields none.
GtkWidget *WebWindow::on_create(WebKitWebView *, WebKitNavigationAction *, gpointer) {
    return guarded("WebWindow::on_create", [&]() -> GtkWidget * { return nullptr; });
}

void WebWindow::on_view_close(WebKitWebView *view, gpointer data) {
    guarded("WebWindow::on_view_close", [&] {
        auto *self = static_cast<WebWindow *>(data);
        // An automation session that ends closes the view, and the program ends with it. A page
        // that asks to close its window takes the path of a close request.
        if (webkit_web_view_is_controlled_by_automation(view))
            self->app_.exit(0);
        else
            self->request_close();
    });
}

} // namespace vx::framework
