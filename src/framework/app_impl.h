// The GTK implementation of the application: facilities, the web context with the asset scheme,
// the window registry, the operation table and the event loop. Internal to the framework.
#pragma once

#include "framework/application.h"
#include "framework/operations.h"
#include "framework/remote_access.h"
#include "framework/updater_facility.h"
#include "platform/single_instance.h"
#include "platform/user_dirs.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx::framework {

class WebWindow;
class Tray;

struct Builder::Parts {
    std::vector<FacilityKind> facilities;
    SecondStartFn on_second_start;
    std::vector<std::function<void(AppHandle &)>> managed;
    SetupFn setup;
    WindowEventFn window_event;
    InvokeHandler invoke_handler;
};

class GtkApp final : public Application {
public:
    GtkApp(Context context, Builder::Parts &parts);
    ~GtkApp() override;

    // Facilities and event loop; see Builder::run.
    std::expected<int, std::string> run();

    AppHandle &handle() override { return *handle_; }
    const Context &context() const override { return context_; }
    Window *window(std::string_view label) override;
    void exit(int code) override;
    std::expected<void, std::string> build_tray(TrayConfig config) override;

    // For the window, the bridge and the operations.
    const Operations &operations() const { return ops_; }
    const std::string &local_origin() const { return local_origin_; }
    // Allow-list patterns of the origins the page requests cross-origin.
    const std::vector<std::string> &cors_allowlist() const { return cors_allowlist_; }
    // Test builds pointed at a fake server: the page's run-time configuration script.
    const std::optional<std::string> &test_config_script() const { return test_config_script_; }
    WebKitWebContext *web_context() const { return web_context_; }
    const std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> &windows() const {
        return windows_;
    }
    void window_event(WebWindow &window, const WindowEvent &event);
    bool invoke_launcher(dispatch::Invocation &invocation);
    // The per-user folders the file-access scopes name.
    ScopeFolders scope_folders() const;
    void report_first_paint();

private:
    std::expected<bool, std::string> set_up_facilities();
    // Becomes the running instance (true) or hands this start over to it (false).
    std::expected<bool, std::string> claim_instance(const std::filesystem::path &folder);
    InstanceHandover instance_handover(const std::expected<platform::UserDirs, std::string> &dirs);
    std::expected<void, std::string> create_web_context();
    std::expected<void, std::string> create_main_window();

    Context context_;
    Builder::Parts &parts_;
    std::shared_ptr<TaskRuntime> runtime_;
    std::unique_ptr<AppHandle> handle_;
    std::unique_ptr<platform::InstanceServer> instance_;
    WebKitWebContext *web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
    std::unique_ptr<Tray> tray_;
    Operations ops_;
    std::string local_origin_;
    std::vector<std::string> cors_allowlist_;
    std::optional<std::string> test_config_script_;
    TestEndpoints test_endpoints_;
    int exit_code_ = 0;
    bool running_ = false;
    std::atomic<bool> exiting_{false};
};

} // namespace vx::framework
