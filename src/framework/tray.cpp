// StatusNotifierItem over GDBus with a dbusmenu menu.
#include "framework/tray.h"

#include "framework/app_impl.h"
#include "framework/guard.h"
#include "lib/logging.h"
#include "platform/process.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <fmt/format.h>

namespace vx::framework {

namespace {

// Exports a tray item object and its menu on the session bus, and passes the host's clicks and
// menu choices to the callbacks in the configuration. Tray::create runs start(), which builds the
// menu, exports the item and then polls the bus until the menu answers. After that, or once the
// checks run out, publish() takes a bus name and watches for the watcher, and
// register_with_watcher() announces the name whenever the watcher appears. Most bus and timer
// callbacks carry a raw Tray pointer, so the destructor has to stop the pending check, the timer
// and the watch before the members go.
constexpr const char *kItemPath = "/StatusNotifierItem";
constexpr const char *kMenuPath = "/MenuBar";
constexpr const char *kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char *kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Parsed on the first call and kept in a static, so later trays share one description. The XML
// holds a single interface, which is why start() can take interfaces[0].
GDBusNodeInfo *node_info() {
    static GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// The icon as the protocol wants it: ARGB32 in network byte order.
GVariant *pixmaps(const Icon &icon) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // The byte count must match the dimensions, so a 2 by 2 icon needs 16 bytes. On a mismatch the
    // host gets an empty list instead of a pixmap whose data disagrees with its size.
    if (icon.width > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
        // Moves alpha from the end of each pixel to the front: the RGBA bytes 10 20 30 FF become
        // FF 10 20 30.
        std::string argb(icon.rgba.size(), '\0');
        for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
            argb[i] = static_cast<char>(icon.rgba[i + 3]);
            argb[i + 1] = static_cast<char>(icon.rgba[i]);
            argb[i + 2] = static_cast<char>(icon.rgba[i + 1]);
            argb[i + 3] = static_cast<char>(icon.rgba[i + 2]);
        }
        // The array copies the bytes, so the local string may end with this block. The builder
        // then takes over the floating reference through "@ay".
        GVariant *bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&list);
}

} // namespace

Tray::Tray(GtkApp &app, TrayConfig config) : app_(app), config_(std::move(config)) {}

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(GtkApp &app, TrayConfig config) {
    if (config.icon.width <= 0 || config.icon.rgba.empty())
        return std::unexpected(std::string("the tray has no icon"));
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Tray> tray(new Tray(app, std::move(config)));
    // When start() fails, the unique_ptr destroys a tray that is only partly set up. That is why
    // the destructor tests each member before releasing it.
    if (auto ok = tray->start(); !ok)
        return std::unexpected(ok.error());
    return tray;
}

std::expected<void, std::string> Tray::start() {
    GError *error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        // No session bus, no tray host: the launcher runs without a tray icon.
        log::get("vx_framework::tray")
            ->warn("no session bus, the tray icon is not shown: {}",
                   error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
        // This counts as success: the caller gets a Tray with a null bus_, on which flush() does
        // nothing and the destructor finds nothing to release.
        return {};
    }
    // The menu first: a host reads it as soon as the item appears.
    menu_server_ = dbusmenu_server_new(kMenuPath);
    DbusmenuMenuitem *root = dbusmenu_menuitem_new();
    for (const auto &item : config_.menu) {
        DbusmenuMenuitem *entry = dbusmenu_menuitem_new();
        if (item.separator) {
            dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE,
                                           DBUSMENU_CLIENT_TYPES_SEPARATOR);
        } else {
            dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
            dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
            dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
            // The item owns a copy of the id and frees it with g_free. The activation handler
            // reads it back from there, so it needs no pointer into config_.menu.
            g_object_set_data_full(G_OBJECT(entry), "vx-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect_data(
                entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                reinterpret_cast<GCallback>(+[](DbusmenuMenuitem *mi, guint, gpointer self) {
                    guarded("the tray menu", [&] {
                        auto *tray = static_cast<Tray *>(self);
                        const char *id =
                            static_cast<const char *>(g_object_get_data(G_OBJECT(mi), "vx-id"));
                        if (id && tray->config_.on_menu_event)
                            tray->config_.on_menu_event(tray->app_, id);
                    });
                }),
                this, nullptr, GConnectFlags(0));
        }
        dbusmenu_menuitem_child_append(root, entry);
        // The parent took its own reference when the entry was appended, so this one is dropped.
        // The same goes for the root once the server holds it.
        g_object_unref(entry);
    }
    dbusmenu_server_set_root(menu_server_, root);
    g_object_unref(root);

    // The setter slot is null because every property in the introspection data is read-only.
    static const GDBusInterfaceVTable vtable{
        &Tray::on_method_call, &Tray::on_get_property, nullptr, {}};
    // The object is exported before publish() asks for the name, so a host that learns the name
    // finds the item already there. An id of 0 means failure, and the destructor relies on that
    // too.
    object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node_info()->interfaces[0],
                                                   &vtable, this, nullptr, &error);
    if (object_id_ == 0) {
        std::string text = error ? error->message : "cannot export the tray item";
        if (error)
            g_error_free(error);
        return std::unexpected("tray: " + text);
    }
    cancel_ = g_cancellable_new();
    publish_when_menu_ready();
    return {};
}

// The menu server exports its object once it has the bus, from the event loop; the item's name
// is taken (and the item registered with a host) only after the menu answers on the bus.
void Tray::publish_when_menu_ready() {
    // The connection calls its own unique name, so the request travels over the bus to the menu
    // server in this same process. It has to be asynchronous, because the server exports its
    // object from the event loop, which a blocking call here would hold up. Only whether a reply
    // comes matters, not the version in it.
    g_dbus_connection_call(
        bus_, g_dbus_connection_get_unique_name(bus_), kMenuPath, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, cancel_,
        +[](GObject *source, GAsyncResult *result, gpointer self) {
            GError *error = nullptr;
            GVariant *reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // Worked out before the error is freed. After a cancel, self points to a destroyed
            // tray, so nothing may use it ahead of the return below.
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error)
                g_error_free(error);
            if (reply)
                g_variant_unref(reply);
            if (cancelled)
                return; // the tray is gone
            guarded("the tray", [&] { static_cast<Tray *>(self)->menu_checked(reply != nullptr); });
        },
        this);
}

// Either schedules another check or goes on to publish(). Failed checks 1 to 249 each start a 20
// ms timer, and the 250th gives up waiting. The five seconds cover the pauses alone: a check that
// gets no answer can add up to its own 2000 ms timeout.
void Tray::menu_checked(bool ready) {
    constexpr int kMaxChecks = 250; // 20 ms apart: five seconds
    if (!ready && ++menu_checks_ < kMaxChecks) {
        retry_id_ = g_timeout_add(
            20,
            +[](gpointer self) -> gboolean {
                auto *tray = static_cast<Tray *>(self);
                // Returning G_SOURCE_REMOVE destroys this source, so the id is cleared first.
                // Otherwise the destructor would try to remove a source that no longer exists.
                tray->retry_id_ = 0;
                guarded("the tray", [&] { tray->publish_when_menu_ready(); });
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    if (!ready)
        log::get("vx_framework::tray")
            ->warn("the tray menu is not on the bus; showing the icon without it");
    // Reached with or without a working menu, and once per tray, since no further check is
    // scheduled after it.
    publish();
}

void Tray::publish() {
    static int counter = 0;
    // The counter keeps names apart when one process creates several trays: with process id 4242
    // the first is org.kde.StatusNotifierItem-4242-1 and the second ends in -2.
    service_name_ =
        fmt::format("org.kde.StatusNotifierItem-{}-{}", platform::current_process_id(), ++counter);
    owner_id_ =
        g_bus_own_name_on_connection(bus_, service_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     nullptr, nullptr, nullptr, nullptr);
    // The handler runs if the watcher is already on the bus and again each time it comes back, so
    // the icon returns after a desktop panel restarts. The name is requested before this, so it is
    // set by the time registration sends it.
    watch_id_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection *, const char *, const char *, gpointer self) {
            guarded("the tray", [&] { static_cast<Tray *>(self)->register_with_watcher(); });
        },
        nullptr, this, nullptr);
}

Tray::~Tray() {
    // Cancelling makes a pending menu check finish with G_IO_ERROR_CANCELLED. Its callback still
    // runs later, but returns without touching this object.
    if (cancel_) {
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
    }
    // Nonzero only while a retry timer is waiting, because the timer clears it when it fires.
    if (retry_id_)
        g_source_remove(retry_id_);
    if (watch_id_)
        g_bus_unwatch_name(watch_id_);
    if (owner_id_)
        g_bus_unown_name(owner_id_);
    if (object_id_)
        g_dbus_connection_unregister_object(bus_, object_id_);
    if (menu_server_)
        g_object_unref(menu_server_);
    // Released last, since unregistering the object above still needs the connection.
    if (bus_)
        g_object_unref(bus_);
}

void Tray::flush() {
    // Blocks until the queued messages are written out and ignores a failure.
    if (bus_)
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void Tray::register_with_watcher() {
    // The reply callback is given no tray pointer and the call has no cancellable, so it may
    // finish after the tray is destroyed. A refusal is logged and not retried until the watcher
    // appears again.
    g_dbus_connection_call(
        bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject *source, GAsyncResult *result, gpointer) {
            GError *error = nullptr;
            GVariant *reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply)
                g_variant_unref(reply);
            if (error) {
                log::get("vx_framework::tray")
                    ->warn("the tray host refused the icon: {}", error->message);
                g_error_free(error);
            }
        },
        nullptr);
}

// Answers the host's property reads with a new floating variant, which GDBus takes over. The names
// and types must stay in step with kIntrospection.
GVariant *Tray::property(const char *name) {
    std::string_view n = name;
    if (n == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (n == "Id")
        return g_variant_new_string(config_.id.c_str());
    if (n == "Title")
        return g_variant_new_string(config_.tooltip.c_str());
    if (n == "Status")
        return g_variant_new_string("Active");
    if (n == "WindowId")
        return g_variant_new_int32(0);
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName")
        return g_variant_new_string("");
    if (n == "IconPixmap")
        return pixmaps(config_.icon);
    if (n == "ToolTip") {
        // g_variant_new consumes the builder, so it needs no clearing. The tooltip goes into the
        // title field, the third of the four.
        GVariantBuilder empty;
        g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
        return g_variant_new("(sa(iiay)ss)", "", &empty, config_.tooltip.c_str(), "");
    }
    if (n == "ItemIsMenu")
        return g_variant_new_boolean(config_.menu_on_left_click);
    if (n == "Menu")
        return g_variant_new_object_path(kMenuPath);
    // Each property declared in kIntrospection has a branch above, so this is only for a name
    // added there without one.
    return nullptr;
}

void Tray::method(const char *name, GVariant *parameters) {
    std::string_view n = name;
    // Filtering comes before unpacking because Scroll carries "(is)", which would not fit the
    // "(ii)" read below. ContextMenu and Scroll are accepted on the bus but have no effect here.
    if (!config_.on_icon_event || (n != "Activate" && n != "SecondaryActivate"))
        return;
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    TrayIconEvent event;
    // The protocol sends one call per click with no separate press and release, so a click is
    // reported once, with the button up.
    event.kind = TrayIconEvent::Kind::Click;
    event.button = n == "Activate" ? TrayIconEvent::Button::Left : TrayIconEvent::Button::Middle;
    event.state = TrayIconEvent::ButtonState::Up;
    event.x = x;
    event.y = y;
    config_.on_icon_event(app_, event);
}

void Tray::on_method_call(GDBusConnection *, const char *, const char *, const char *,
                          const char *method, GVariant *parameters,
                          GDBusMethodInvocation *invocation, gpointer self) {
    // Before the reply, which releases the parameters.
    guarded("the tray item", [&] { static_cast<Tray *>(self)->method(method, parameters); });
    // Sent for ignored methods as well, so the host is not left waiting. The value is null because
    // none of the declared methods has an output argument.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant *Tray::on_get_property(GDBusConnection *, const char *, const char *, const char *,
                                const char *name, GError **, gpointer self) {
    return guarded("the tray item", [&] { return static_cast<Tray *>(self)->property(name); });
}

} // namespace vx::framework
