// The framework's public face, free of GTK types: the application builder with its facilities,
// the running application, its windows and the tray. The launcher's start-up and window code is
// written against this header only.
#pragma once

#include "framework/context.h"
#include "lib/app_handle.h"
#include "lib/dispatch/dispatcher.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework {

class Application;

struct PhysicalSize {
    double width = 0, height = 0;
};

struct Monitor {
    std::string name;
    double x = 0, y = 0;          // physical pixels
    double width = 0, height = 0; // physical pixels
    double scale = 1.0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string &label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual double scale_factor() const = 0;
    virtual std::expected<PhysicalSize, std::string> inner_size() const = 0;
    virtual std::expected<void, std::string> set_inner_size(double logical_width,
                                                            double logical_height) = 0;
    virtual std::expected<std::optional<Monitor>, std::string> current_monitor() const = 0;
};

struct WindowEvent {
    enum class Kind { Resized, CloseRequested, Focused, Other };
    Kind kind = Kind::Other;
    PhysicalSize size;             // Resized: the new inner size
    bool *prevent_close = nullptr; // CloseRequested: set to true to keep the window
};

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool separator = false;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState state = ButtonState::Up;
    double x = 0, y = 0;
};

struct TrayConfig {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = true;
    std::function<void(Application &, const std::string &id)> on_menu_event;
    std::function<void(Application &, const TrayIconEvent &)> on_icon_event;
};

class Application {
public:
    virtual ~Application() = default;
    virtual AppHandle &handle() = 0;
    virtual const Context &context() const = 0;
    virtual Window *window(std::string_view label) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
    virtual std::expected<void, std::string> build_tray(TrayConfig config) = 0;
};

using SecondStartFn =
    std::function<void(Application &, std::vector<std::string> args, std::string cwd)>;
using SetupFn = std::function<std::expected<void, std::string>(Application &)>;
using WindowEventFn = std::function<void(Application &, Window &, const WindowEvent &)>;
using InvokeHandler = std::function<bool(Application &, dispatch::Invocation &)>;

enum class FacilityKind { SingleInstance, Updater, Store, Dialogs, ShellOpen, FileAccess, Logging };

class Builder {
public:
    Builder();
    ~Builder();

    // Facilities, set up in the order they are registered when the application is built.
    Builder &single_instance(SecondStartFn on_second_start);
    Builder &updater();
    Builder &store();
    Builder &dialogs();
    Builder &shell_open();
    Builder &file_access();
    Builder &logging();

    // Managed state, registered on the application handle in this order.
    Builder &manage(std::function<void(AppHandle &)> register_state);
    Builder &setup(SetupFn fn);
    Builder &on_window_event(WindowEventFn fn);
    Builder &invoke_handler(InvokeHandler fn);

    // Builds the application from the context and runs the event loop until the program ends.
    // The value is the exit code; an error means the application could not be built or run.
    std::expected<int, std::string> run(Context context);

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace vx::framework
