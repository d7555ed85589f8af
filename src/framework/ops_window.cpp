// Window queries and control as the page calls them for its own title bar. "window:close" takes
// the same path as a close request from the desktop.
#include "framework/app_impl.h"
#include "framework/web_window.h"

namespace vx::framework {

namespace {

// Fills the operation table with handlers that read or change the calling window.
// add_window_operations wraps the table in one WindowOperations and passes it through four
// registration groups. Its query and control members turn small functions on the window into table
// handlers, while operations that take arguments or can fail register on ops directly. Answers
// come from live calls on the window, from its config, or from GTK and GDK, and a size or monitor
// that cannot be had is answered as null, not as an error.
Json size_json(double w, double h) {
    return Json{{"width", w}, {"height", h}};
}

Json monitor_json(const std::optional<Monitor> &m) {
    if (!m)
        return Json(nullptr);
    return Json{{"name", m->name},
                {"position", Json{{"x", m->x}, {"y", m->y}}},
                {"size", size_json(m->width, m->height)},
                {"scaleFactor", m->scale}};
}

using Query = std::function<Json(WebWindow &)>;
using Control = std::function<void(WebWindow &)>;

// Adds window operations to the table: a query answers what it reads of the window, a control
// acts on the window and answers null.
struct WindowOperations {
    // Held by reference, so the table must outlive this adapter. The handlers capture only q or
    // act, never the adapter, which may therefore be a local that ends once registration is done.
    Operations &ops;

    void query(std::string name, Query q) const {
        ops.add_sync(std::move(name), [q = std::move(q)](OperationCall &c) -> OperationResult {
            return q(c.window);
        });
    }
    void control(std::string name, Control act) const {
        ops.add_sync(std::move(name), [act = std::move(act)](OperationCall &c) -> OperationResult {
            act(c.window);
            return Json(nullptr);
        });
    }
};

void add_state_queries(const WindowOperations &add) {
    // The answer is an array, but it holds just the calling window's label.
    add.query("window:get_all_windows", [](WebWindow &w) { return Json::array({w.label()}); });
    add.query("window:scale_factor", [](WebWindow &w) { return Json(w.scale_factor()); });
    add.query("window:inner_size", [](WebWindow &w) {
        auto s = w.inner_size();
        return s ? size_json(s->width, s->height) : Json(nullptr);
    });
    add.query("window:outer_size", [](WebWindow &w) {
        auto s = w.inner_size(); // no system frame: the outer size is the inner size
        return s ? size_json(s->width, s->height) : Json(nullptr);
    });
    // GTK reports the position in logical pixels; multiplying by the scale factor gives device
    // pixels, so x = 100 at scale 2 is answered as 200. Both position names share this function,
    // since without a system frame the inner and outer corners coincide.
    auto position = [](WebWindow &w) {
        int x = 0, y = 0;
        gtk_window_get_position(w.gtk_window(), &x, &y);
        return Json{{"x", x * w.scale_factor()}, {"y", y * w.scale_factor()}};
    };
    add.query("window:inner_position", position);
    add.query("window:outer_position", position);
    add.query("window:is_fullscreen", [](WebWindow &w) { return Json(w.is_fullscreen()); });
    add.query("window:is_minimized", [](WebWindow &w) { return Json(w.is_minimized()); });
    add.query("window:is_maximized", [](WebWindow &w) { return Json(w.is_maximized()); });
    add.query("window:is_focused", [](WebWindow &w) { return Json(w.is_focused()); });
    // This answer and the next four come from the window's config, unlike the maximized and
    // focused states above, which are asked of the window itself.
    add.query("window:is_decorated", [](WebWindow &w) { return Json(w.config().decorations); });
    add.query("window:is_resizable", [](WebWindow &w) { return Json(w.config().resizable); });
    add.query("window:is_maximizable", [](WebWindow &w) { return Json(w.config().maximizable); });
    add.query("window:is_minimizable", [](WebWindow &w) { return Json(w.config().minimizable); });
    add.query("window:is_closable", [](WebWindow &w) { return Json(w.config().closable); });
    add.query("window:is_visible", [](WebWindow &w) { return Json(w.is_visible()); });
    add.query("window:is_enabled", [](WebWindow &) { return Json(true); });
    add.query("window:is_always_on_top",
              [](WebWindow &w) { return Json(w.config().always_on_top); });
    add.query("window:title", [](WebWindow &w) {
        // GTK returns null while no title has been set; the empty string keeps the answer a string
        // and avoids building a Json from a null pointer.
        const char *t = gtk_window_get_title(w.gtk_window());
        return Json(t ? t : "");
    });
    add.query("window:theme", [](WebWindow &) { return Json("dark"); });
}

void add_monitor_queries(const WindowOperations &add) {
    add.query("window:current_monitor", [](WebWindow &w) {
        auto m = w.current_monitor();
        return m ? monitor_json(*m) : Json(nullptr);
    });
    add.query("window:primary_monitor", [](WebWindow &w) {
        GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
        // GDK may know no primary monitor, as under Wayland, so the display's first monitor stands
        // in for it.
        GdkMonitor *m = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!m && display)
            m = gdk_display_get_monitor(display, 0);
        return monitor_json(w.monitor_info(m));
    });
    add.query("window:available_monitors", [](WebWindow &w) {
        Json list = Json::array();
        GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
        // The display test sits in the loop condition, so without a display the page gets an empty
        // array.
        for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
            list.push_back(monitor_json(w.monitor_info(gdk_display_get_monitor(display, i))));
        return list;
    });
}

void add_controls(const WindowOperations &add) {
    add.control("window:minimize", [](WebWindow &w) { w.minimize(); });
    add.control("window:maximize", [](WebWindow &w) { w.maximize(); });
    add.control("window:unmaximize", [](WebWindow &w) { w.unmaximize(); });
    // The state is read when the call runs, not at registration, so each call reverses what the
    // window then reports.
    auto toggle = [](WebWindow &w) { w.is_maximized() ? w.unmaximize() : w.maximize(); };
    add.control("window:toggle_maximize", toggle);
    add.control("window:internal_toggle_maximize", toggle);
    add.control("window:close", [](WebWindow &w) { w.request_close(); });
    // Registered directly because dragging can fail: a control handler has no way to return an
    // error and would answer null.
    add.ops.add_sync("window:start_dragging", [](OperationCall &c) -> OperationResult {
        auto ok = c.window.start_dragging();
        if (!ok)
            return std::unexpected(ok.error());
        return Json(nullptr);
    });
}

// Operations the framework has but the page is not granted.
void add_ungranted_controls(const WindowOperations &add) {
    add.control("window:show", [](WebWindow &w) { w.show(); });
    add.control("window:hide", [](WebWindow &w) { w.hide(); });
    add.control("window:set_focus", [](WebWindow &w) { w.set_focus(); });
    add.control("window:center",
                [](WebWindow &w) { gtk_window_set_position(w.gtk_window(), GTK_WIN_POS_CENTER); });
    add.ops.add_sync("window:set_title", [](OperationCall &c) -> OperationResult {
        auto title = text_arg(c.args, "value");
        if (!title)
            return std::unexpected(title.error());
        gtk_window_set_title(c.window.gtk_window(), title->c_str());
        return Json(nullptr);
    });
    add.ops.add_sync("window:set_size", [](OperationCall &c) -> OperationResult {
        // A missing width or height is passed on as 0.0; set_inner_size decides whether the size
        // is acceptable, and its error goes back to the page.
        auto ok = c.window.set_inner_size(c.args.value("width", 0.0), c.args.value("height", 0.0));
        if (!ok)
            return std::unexpected(ok.error());
        return Json(nullptr);
    });
    add.ops.add_sync("window:set_always_on_top", [](OperationCall &c) -> OperationResult {
        gtk_window_set_keep_above(c.window.gtk_window(), flag_arg(c.args, "value"));
        return Json(nullptr);
    });
}

} // namespace

void add_window_operations(Operations &ops) {
    WindowOperations add{ops};
    add_state_queries(add);
    add_monitor_queries(add);
    add_controls(add);
    // These are registered although not granted, so the framework knows the names and authorize
    // can refuse them as not allowed instead of not found.
    add_ungranted_controls(add);
}

} // namespace vx::framework
