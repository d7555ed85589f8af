// One frameless GTK window holding a WebKit web view that shows the page, with its own resize
// edges, drag start, close handling and the launcher's side of the bridge (bridge.cpp).
#pragma once

#include "framework/application.h"

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vx::framework {

// Joins a GTK window and its web view to the framework's Window interface. GTK and WebKit signals
// arrive in static callbacks, which C function pointers require, and each takes the object back
// through its gpointer argument. Window state such as focus is kept in fields, so the getters
// answer without asking GTK. Events for the page may come from any thread and wait in a queue that
// has its own mutex, while the listener table belongs to the main thread.
class GtkApp;

class WebWindow final : public Window {
public:
    WebWindow(GtkApp &app, WindowConfig config);
    ~WebWindow() override;

    // Window
    const std::string &label() const override { return config_.label; }
    void show() override;
    void hide() override;
    void unminimize() override;
    void set_focus() override;
    bool is_visible() const override;
    bool is_minimized() const override { return minimized_; }
    double scale_factor() const override;
    // Sizes are read in physical pixels but set in logical ones, so a value must be converted
    // before it goes back in: at a scale factor of 2, 1600 physical pixels are 800 logical.
    std::expected<PhysicalSize, std::string> inner_size() const override;
    std::expected<void, std::string> set_inner_size(double logical_width,
                                                    double logical_height) override;
    std::expected<std::optional<Monitor>, std::string> current_monitor() const override;

    // Framework side
    const WindowConfig &config() const { return config_; }
    GtkWindow *gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView *view() const { return view_; }
    void load(const std::string &url);
    void present_first_time();
    bool is_maximized() const { return maximized_; }
    bool is_fullscreen() const { return fullscreen_; }
    bool is_focused() const { return focused_; }
    void minimize();
    void maximize();
    void unmaximize();
    void request_close(); // the same path as a close request from the desktop
    std::expected<void, std::string> start_dragging();
    std::optional<Monitor> monitor_info(GdkMonitor *monitor) const;

    // Bridge (bridge.cpp)
    bool emit(std::string_view event, const Json &payload); // any thread
    std::uint64_t add_listener(const std::string &event);
    void remove_listener(std::uint64_t id);

private:
    void build_view();
    void connect_signals();
    using Answer = std::function<void(bool ok, const std::string &json)>;
    void on_script_message(JSCValue *value, const Answer &answer);
    void flush_events();
    void forget_listeners();
    bool on_decide_policy(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type);
    // GdkWindowEdge has no value for "no edge", so the bool says whether the point lies on one.
    bool edge_at(double x, double y, GdkWindowEdge &edge) const;

    // For GTK's delete-event, returning TRUE keeps the window; FALSE lets the default handler
    // destroy it.
    static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer self);
    static void on_size_allocate(GtkWidget *, GdkRectangle *, gpointer self);
    static gboolean on_window_state(GtkWidget *, GdkEventWindowState *, gpointer self);
    static gboolean on_button_press(GtkWidget *, GdkEventButton *, gpointer self);
    static gboolean on_motion(GtkWidget *, GdkEventMotion *, gpointer self);
    // WebKit settles the page's promise through the reply object, which needs its own reference if
    // the answer comes after this handler returns.
    static gboolean on_script_message_cb(WebKitUserContentManager *, JSCValue *,
                                         WebKitScriptMessageReply *, gpointer self);
    static gboolean on_policy_cb(WebKitWebView *, WebKitPolicyDecision *, WebKitPolicyDecisionType,
                                 gpointer self);
    static void on_load_changed(WebKitWebView *, WebKitLoadEvent, gpointer self);
    static gboolean on_focus_in(GtkWidget *, GdkEvent *, gpointer self);
    static gboolean on_focus_out(GtkWidget *, GdkEvent *, gpointer self);
    static GtkWidget *on_create(WebKitWebView *, WebKitNavigationAction *, gpointer self);
    static void on_view_close(WebKitWebView *, gpointer self);

    // Held by reference, so the application must outlive the window.
    GtkApp &app_;
    WindowConfig config_;
    GtkWidget *window_ = nullptr;
    WebKitWebView *view_ = nullptr;
    bool minimized_ = false, maximized_ = false, fullscreen_ = false, focused_ = false;
    PhysicalSize last_size_{};
    double requested_w_ = 0, requested_h_ = 0;
    bool cursor_on_edge_ = false;
    // GTK's begin-move and begin-resize calls ask for the button, root position and time of a
    // press. start_dragging() is given no event, so these have to be remembered.
    struct Press {
        guint button = 0;
        double root_x = 0, root_y = 0;
        guint32 time = 0;
    } last_press_;

    std::mutex events_mutex_;
    std::deque<std::pair<std::string, Json>> events_;
    bool flush_scheduled_ = false;
    bool closed_ = false;
    // Keyed by id, not by event name, so several listeners for one event stay apart and one can be
    // removed alone.
    std::map<std::uint64_t, std::string> listeners_; // main thread only
    std::uint64_t next_listener_ = 1;
};

} // namespace vx::framework
