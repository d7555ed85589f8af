// The tray icon: our own StatusNotifierItem on the session bus, its menu exported with
// libdbusmenu-glib. A host's Activate is the left click, so the menu does not open on it.
// The item takes its bus name, and registers with the StatusNotifierWatcher whenever one
// appears, only once its menu answers on the bus; without a session bus the tray is absent.
#pragma once

#include "framework/application.h"

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>

typedef struct _DbusmenuServer DbusmenuServer;

namespace vx::framework {

class GtkApp;

class Tray {
public:
    static std::expected<std::unique_ptr<Tray>, std::string> create(GtkApp &app, TrayConfig config);
    ~Tray();
    Tray(const Tray &) = delete;
    Tray &operator=(const Tray &) = delete;

    const std::string &service_name() const { return service_name_; }
    // Sends what is still queued for the bus (answers to the host's last calls) before an exit.
    void flush();

private:
    Tray(GtkApp &app, TrayConfig config);
    std::expected<void, std::string> start();
    void publish_when_menu_ready();
    void menu_checked(bool ready);
    void publish();
    void register_with_watcher();
    GVariant *property(const char *name);
    void method(const char *name, GVariant *parameters);

    static void on_method_call(GDBusConnection *, const char *, const char *, const char *,
                               const char *method, GVariant *parameters,
                               GDBusMethodInvocation *invocation, gpointer self);
    static GVariant *on_get_property(GDBusConnection *, const char *, const char *, const char *,
                                     const char *name, GError **, gpointer self);

    GtkApp &app_;
    TrayConfig config_;
    GDBusConnection *bus_ = nullptr;
    DbusmenuServer *menu_server_ = nullptr;
    guint object_id_ = 0, owner_id_ = 0, watch_id_ = 0, retry_id_ = 0;
    GCancellable *cancel_ = nullptr;
    int menu_checks_ = 0;
    std::string service_name_;
};

} // namespace vx::framework
