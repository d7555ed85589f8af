// The launcher's handling of its window and tray: the setup step (saved size, fit to the monitor,
// the tray), the window event handler (save every size, hide instead of closing), the tray
// handlers and the single-instance callback, which all tell the page when the window is hidden
// or shown.
#pragma once

#include "framework/application.h"

#include <string>
#include <vector>

namespace vx::shell {

inline constexpr const char *kMainWindow = "main";
inline constexpr const char *kTrayTooltip = "Vexmoor Launcher";

std::expected<void, std::string> setup_app(framework::Application &app);
void on_window_event(framework::Application &app, framework::Window &window,
                     const framework::WindowEvent &event);
void on_tray_menu_event(framework::Application &app, const std::string &id);
void on_tray_icon_event(framework::Application &app, const framework::TrayIconEvent &event);
void show_main_window(framework::Application &app, std::vector<std::string> args, std::string cwd);

// Visible, restored, focused, then "shown" to the page; nothing when there is no window.
void show_sequence(framework::Application &app);

} // namespace vx::shell
