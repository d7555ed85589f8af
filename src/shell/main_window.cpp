// Setup step, window events, tray handlers and the show sequence.
#include "shell/main_window.h"

#include "commands/visibility_event.h"
#include "lib/logging.h"
#include "lib/window_fit.h"
#include "shell/window_size_store.h"

namespace vx::shell {

using framework::TrayIconEvent;
using framework::WindowEvent;

namespace {

// Sizes the main window at start-up, builds the tray and reacts to window and tray events. Resizes
// are stored in logical units and restored by the setup step of a later run. A close request only
// hides the window, and the tray menu, a left click on the icon or a second launch brings it back
// through one shared show sequence. Hiding and showing both emit the visibility event, which keeps
// the page informed.
void fit_window(framework::Window &window) {
    auto monitor = window.current_monitor();
    if (!monitor || !*monitor)
        return;
    auto inner = window.inner_size();
    if (!inner)
        return;
    const auto &m = **monitor;
    if (auto fitted = fit_to_monitor(inner->width, inner->height, m.width, m.height, m.scale))
        (void)window.set_inner_size(fitted->width, fitted->height);
}

} // namespace

std::expected<void, std::string> setup_app(framework::Application &app) {
    if (auto *window = app.window(kMainWindow)) {
        if (auto saved = load_saved_window_size(app.handle()))
            (void)window->set_inner_size(saved->width, saved->height);
        // The fit follows the restore so that a size saved on a larger monitor is checked against
        // the current one.
        fit_window(*window);
    }
    const auto &icon = app.context().default_icon;
    if (!icon)
        return std::unexpected(std::string("no default window icon is configured: icons must be "
                                           "added to the application's configuration"));
    framework::TrayConfig tray;
    tray.id = app.context().identity.identifier;
    tray.icon = *icon;
    tray.tooltip = kTrayTooltip;
    // The ids must match those tested in on_tray_menu_event, where an unknown id does nothing.
    tray.menu = {{"show", "Open Vexmoor Launcher", false}, {"", "", true}, {"quit", "Quit", false}};
    // A left click belongs to on_tray_icon_event, which shows the window.
    tray.menu_on_left_click = false;
    tray.on_menu_event = on_tray_menu_event;
    tray.on_icon_event = on_tray_icon_event;
    return app.build_tray(std::move(tray));
}

void on_window_event(framework::Application &app, framework::Window &window,
                     const WindowEvent &event) {
    switch (event.kind) {
    case WindowEvent::Kind::Resized: {
        double scale = window.scale_factor();
        // Written as a negation so that NaN is caught along with zero and negative scales before
        // the division.
        if (!(scale > 0))
            scale = 1.0;
        // A physical 1600 x 900 at scale 1.25 is saved as 1280 x 720.
        save_window_size(app.handle(), event.size.width / scale, event.size.height / scale);
        break;
    }
    case WindowEvent::Kind::CloseRequested:
        window.hide();
        app.handle().emit(commands::kVisibilityEvent, commands::Visibility::Hidden);
        // The answer goes back through a pointer that may be null, hence the test.
        if (event.prevent_close)
            *event.prevent_close = true;
        break;
    default:
        break;
    }
}

void show_sequence(framework::Application &app) {
    auto *window = app.window(kMainWindow);
    if (!window)
        return;
    window->show();
    window->unminimize();
    window->set_focus();
    app.handle().emit(commands::kVisibilityEvent, commands::Visibility::Shown);
}

void on_tray_menu_event(framework::Application &app, const std::string &id) {
    if (id == "show")
        show_sequence(app);
    else if (id == "quit")
        app.exit(0);
}

void on_tray_icon_event(framework::Application &app, const TrayIconEvent &event) {
    // Only the release counts; otherwise the press and the release of one click could each run the
    // sequence.
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
        event.state == TrayIconEvent::ButtonState::Up)
        show_sequence(app);
}

// The second launch's arguments and working directory are ignored.
void show_main_window(framework::Application &app, std::vector<std::string>, std::string) {
    show_sequence(app);
}

} // namespace vx::shell
