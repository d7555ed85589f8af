// Building and running the application: the facilities in their registered order (the single
// instance first, so a second start hands over before anything is touched), managed state, the
// web context with the asset scheme, the main window, the setup step and the event loop.
#include "framework/app_impl.h"
#include "framework/signals.h"

#include "framework/asset_scheme.h"
#include "framework/main_thread.h"
#include "framework/remote_access.h"
#include "framework/tray.h"
#include "framework/updater_facility.h"
#include "framework/web_window.h"
#include "lib/logging.h"
#include "platform/environment.h"
#include "store/store.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vx::framework {

// --- Builder ---------------------------------------------------------------------------------

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;

// The list keeps the order of the calls, and `set_up_facilities` walks it in that order. With this
// call before `logging`, a start that is handed over ends before the log file is opened.
Builder &Builder::single_instance(SecondStartFn on_second_start) {
    parts_->facilities.push_back(FacilityKind::SingleInstance);
    parts_->on_second_start = std::move(on_second_start);
    return *this;
}
Builder &Builder::updater() {
    return parts_->facilities.push_back(FacilityKind::Updater), *this;
}
Builder &Builder::store() {
    return parts_->facilities.push_back(FacilityKind::Store), *this;
}
Builder &Builder::dialogs() {
    return parts_->facilities.push_back(FacilityKind::Dialogs), *this;
}
Builder &Builder::shell_open() {
    return parts_->facilities.push_back(FacilityKind::ShellOpen), *this;
}
Builder &Builder::file_access() {
    return parts_->facilities.push_back(FacilityKind::FileAccess), *this;
}
Builder &Builder::logging() {
    return parts_->facilities.push_back(FacilityKind::Logging), *this;
}
// Callbacks add up and run in the order given, once the handle exists and the store and updater
// are installed on it. They may therefore rely on both.
Builder &Builder::manage(std::function<void(AppHandle &)> register_state) {
    parts_->managed.push_back(std::move(register_state));
    return *this;
}
// Unlike `manage`, this keeps one function: a second call replaces the first.
Builder &Builder::setup(SetupFn fn) {
    return parts_->setup = std::move(fn), *this;
}
Builder &Builder::on_window_event(WindowEventFn fn) {
    return parts_->window_event = std::move(fn), *this;
}
Builder &Builder::invoke_handler(InvokeHandler fn) {
    return parts_->invoke_handler = std::move(fn), *this;
}

// Returns to the caller only with an error. After a normal run, or when the start was handed over,
// the process ends here with the exit code. The application refers to this builder's parts instead
// of copying them, so the builder must stay alive while it runs.
std::expected<int, std::string> Builder::run(Context context) {
    // The application lives until the process ends: command tasks may still run at exit and are
    // not waited for, so nothing is torn down behind them.
    auto *app = new GtkApp(std::move(context), *parts_);
    auto code = app->run();
    if (!code)
        return code;
    // `_Exit` runs no destructors or exit handlers and is not required to flush stdio, so buffered
    // output is written out first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(*code);
}

// --- GtkApp ----------------------------------------------------------------------------------

GtkApp::GtkApp(Context context, Builder::Parts &parts)
    : context_(std::move(context)), parts_(parts) {
    // These operations are present in every application; the dialog, shell, file and log ones are
    // added only when their facility was registered.
    add_core_operations(ops_);
    add_window_operations(ops_);
    add_path_operations(ops_);
#ifdef VX_TEST_BUILD
    add_test_operations(ops_);
    context_.permissions.grants.push_back({"test:emit_from_worker", {}, false});
    context_.permissions.grants.push_back({"test:reply_after", {}, false});
#endif
}

GtkApp::~GtkApp() = default;

// The result has three outcomes: true to go on, false when another instance has taken over this
// start, and an error. The handle does not exist before this has passed the facility loop.
std::expected<bool, std::string> GtkApp::set_up_facilities() {
    // A failure here is not reported at once. It is fatal only for the single instance, costs the
    // logging facility its file, and is otherwise handed on to the handle as it is.
    auto dirs = platform::resolve_user_dirs(context_.identity.identifier);
    bool updater = false;
    bool with_store = false;
    for (auto kind : parts_.facilities) {
        switch (kind) {
        case FacilityKind::SingleInstance: {
            if (!dirs)
                return std::unexpected("single instance: " + dirs.error());
            auto claimed = claim_instance(dirs->runtime);
            // Passes on both an error and a plain false, which `run` tells apart.
            if (!claimed || !*claimed)
                return claimed;
            break;
        }
        case FacilityKind::Updater:
            updater = true; // set up on the handle below
            break;
        case FacilityKind::Store:
            with_store = true; // set up on the handle below
            break;
        case FacilityKind::Dialogs:
            add_dialog_operations(ops_);
            break;
        case FacilityKind::ShellOpen:
            add_shell_operations(ops_);
            break;
        case FacilityKind::FileAccess:
            add_file_operations(ops_);
            break;
        case FacilityKind::Logging:
            // Without the user folders there is no log file, but the page's log operations are
            // still registered.
            if (dirs)
                log::init_file(dirs->app_log, context_.identity.package_name);
            add_log_operations(ops_);
            break;
        }
    }
#ifdef VX_TEST_BUILD
    // Before anything reads the context: the updater's settings are copied from it below.
    auto endpoints = read_test_endpoints(platform::env_value);
    if (!endpoints)
        return std::unexpected(endpoints.error());
    apply_test_endpoints(context_, *endpoints);
    test_endpoints_ = std::move(*endpoints);
#endif
    runtime_ = std::make_shared<TaskRuntime>();
    // The emitter looks at `windows_` on each call rather than now, when the map is still empty.
    // An event sent before the main window is registered reaches nobody and yields false.
    handle_ = std::make_unique<AppHandle>(
        context_.identity, dirs,
        [this](std::string_view event, const Json &payload) {
            bool sent = false;
            // The call to `emit` stands on the left of `||` so that it runs for every window; the
            // other way round, the first success would keep the event from the remaining windows.
            for (auto &[label, window] : windows_)
                sent = window->emit(event, payload) || sent;
            return sent;
        },
        runtime_);
    if (with_store)
        store::install_store_facility(*handle_);
    // Comes after the facility loop because the handover looks at `instance_`, which is set there
    // by the claim.
    if (updater)
        install_updater_facility(*handle_, context_.updater, instance_handover(dirs));
    for (auto &manage : parts_.managed)
        manage(*handle_);
    return true;
}

// Runs at startup and again from the updater's `reclaim`, so it must work after `instance_` was
// reset. On false or an error `instance_` is left as it was.
std::expected<bool, std::string> GtkApp::claim_instance(const std::filesystem::path &folder) {
    auto claim = platform::claim_single_instance(folder, platform::current_instance_message());
    if (!claim)
        return std::unexpected("single instance: " + claim.error());
    if (std::holds_alternative<platform::HandedOver>(*claim))
        return false;
    instance_ = std::move(std::get<0>(*claim));
    // Later starts are answered at once; their callback runs once the event loop does.
    instance_->listen([this](platform::InstanceMessage message) {
        post_to_main([this, message = std::move(message)] {
            if (parts_.on_second_start)
                parts_.on_second_start(*this, message.args, message.cwd);
        });
    });
    return true;
}

// Lets the updater give up the single-instance claim around a restart, so that the new process can
// take it, and get it back if the restart fails. `reclaim` stays empty when there was no claim to
// begin with.
InstanceHandover
GtkApp::instance_handover(const std::expected<platform::UserDirs, std::string> &dirs) {
    InstanceHandover handover;
    handover.release = [this] { instance_.reset(); };
    // The folder is captured by value because `dirs` is a local of `set_up_facilities` and is gone
    // when the updater calls this.
    if (dirs && instance_)
        handover.reclaim = [this, folder = dirs->runtime] {
            // A failed reclaim is only logged: this launcher keeps running, but without the claim.
            auto claimed = claim_instance(folder);
            if (!claimed || !*claimed)
                log::get("vx_framework::updater")
                    ->warn("the single instance could not be taken back after the failed restart: "
                           "{}",
                           claimed ? "another launcher holds it" : claimed.error());
        };
    return handover;
}

std::expected<void, std::string> GtkApp::create_web_context() {
    // Set first, because the test configuration script below is built from this origin.
    if (context_.dev_url)
        local_origin_ = origin_of(*context_.dev_url);
    else
        local_origin_ = kAssetOrigin;
#ifdef VX_TEST_BUILD
    // Test builds may be pointed at a fake API server on a loopback port at run time.
    const auto *endpoints = &test_endpoints_;
    if (!endpoints->empty())
        test_config_script_ = framework::test_config_script(*endpoints, local_origin_);
#endif
    for (const auto &origin : context_.remote_origins)
        cors_allowlist_.push_back(cors_allowlist_pattern(origin));

    web_context_ = webkit_web_context_new();
    // This model turns WebKit's caching down to the least, which lowers memory use.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme has to be known to the context before the main window loads its first page from
    // it.
    register_asset_scheme(web_context_, context_);
#ifdef VX_TEST_BUILD
    if (endpoints->ca_cert) {
        GError *error = nullptr;
        GTlsCertificate *cert =
            g_tls_certificate_new_from_file(endpoints->ca_cert->c_str(), &error);
        if (!cert) {
            // The error text is copied before the `GError` that owns it is freed.
            std::string text = error ? error->message : "unreadable";
            if (error)
                g_error_free(error);
            return std::unexpected("VX_TEST_CA_CERT: " + text);
        }
        // The certificate is accepted for the loopback hosts only, never in a release build.
        for (const char *host : {"127.0.0.1", "localhost"})
            webkit_web_context_allow_tls_certificate_for_host(web_context_, cert, host);
        g_object_unref(cert);
    }
#endif
#ifdef VX_TEST_BUILD
    // Web-view automation (WebKitWebDriver) exists only in test builds.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // The unary plus turns the lambda into a plain function pointer, as a C signal handler needs;
    // the application travels in the data pointer instead of a capture.
    connect(
        web_context_, "automation-started",
        +[](WebKitWebContext *, WebKitAutomationSession *session, gpointer data) {
            auto *self = static_cast<GtkApp *>(data);
            WebKitApplicationInfo *info = webkit_application_info_new();
            webkit_application_info_set_name(info, self->context_.identity.name.c_str());
            webkit_application_info_set_version(info, 0, 2, 4);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect_data(session, "create-web-view",
                                  reinterpret_cast<GCallback>(+[](WebKitAutomationSession *,
                                                                  gpointer d) -> WebKitWebView * {
                                      auto *app = static_cast<GtkApp *>(d);
                                      // Automation is given the existing main view, not a new one.
                                      // The label is fixed here, so a main window registered under
                                      // another label is not found and the session gets null.
                                      auto it = app->windows_.find("main");
                                      return it == app->windows_.end() ? nullptr
                                                                       : it->second->view();
                                  }),
                                  self, nullptr, GConnectFlags(0));
        },
        this);
#endif
    return {};
}

std::expected<void, std::string> GtkApp::create_main_window() {
    auto window = std::make_unique<WebWindow>(*this, context_.window);
    // A development URL is loaded exactly as given, and the window's own `url` is then ignored.
    // Otherwise a `url` of "index.html" gives the asset origin followed by "/index.html".
    std::string url = context_.dev_url ? *context_.dev_url
                                       : std::string(kAssetOrigin) + "/" + context_.window.url;
    window->load(url);
    windows_.emplace(context_.window.label, std::move(window));
    return {};
}

// The steps depend on each other: the facilities create the handle, GTK must be initialized before
// the web context and window, and the window needs the context. An error in any of them returns
// before the event loop starts.
std::expected<int, std::string> GtkApp::run() {
    auto go_on = set_up_facilities();
    if (!go_on)
        return std::unexpected(go_on.error());
    if (!*go_on)
        return 0; // handed over to the running instance

    // The launcher takes no command-line options, so GTK sees none either.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("cannot open the display"));
    g_set_application_name(context_.identity.name.c_str());
    g_set_prgname(context_.identity.package_name.c_str());

    if (auto ok = create_web_context(); !ok)
        return std::unexpected(ok.error());
    if (auto ok = create_main_window(); !ok)
        return std::unexpected(ok.error());

    // The setup step finds the main window already registered and loading but not yet presented.
    // If it fails, the window is not shown at all.
    if (parts_.setup) {
        auto ok = parts_.setup(*this);
        if (!ok)
            return std::unexpected(ok.error());
    }
    for (auto &[label, window] : windows_)
        window->present_first_time();
    running_ = true;
    // `exit` may already have been called, for instance in the setup step, when there was no loop
    // to quit. Entering the loop then could leave the application running, so the flag is checked
    // first.
    if (!exiting_)
        gtk_main();
    running_ = false;
    // Has to happen before returning, because `Builder::run` then ends the process without running
    // the tray's destructor.
    if (tray_)
        tray_->flush();
    return exit_code_;
}

// Gives null for an unknown label. The window stays owned by `windows_`.
Window *GtkApp::window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// The code and flag are set before the quit is posted. Either `run` sees the flag and skips the
// loop, or the posted callback finds the loop running and quits it; with no loop running the
// callback does nothing.
void GtkApp::exit(int code) {
    exit_code_ = code;
    exiting_ = true;
    post_to_main([] {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

// The new tray is created before the old one is replaced, so a failure leaves the current tray in
// place.
std::expected<void, std::string> GtkApp::build_tray(TrayConfig config) {
    auto tray = Tray::create(*this, std::move(config));
    if (!tray)
        return std::unexpected(tray.error());
    tray_ = std::move(*tray);
    return {};
}

void GtkApp::window_event(WebWindow &window, const WindowEvent &event) {
    if (parts_.window_event)
        parts_.window_event(*this, window, event);
}

// False also when no handler is registered, not just when the handler itself returns false.
bool GtkApp::invoke_launcher(dispatch::Invocation &invocation) {
    return parts_.invoke_handler && parts_.invoke_handler(*this, invocation);
}

// Needs the handle, so it must not be called before the facilities are set up. A folder that
// cannot be determined is left at its default value instead of being reported.
ScopeFolders GtkApp::scope_folders() const {
    ScopeFolders f;
    if (auto p = handle_->app_data_dir())
        f.app_data = *p;
    if (auto p = handle_->app_local_data_dir())
        f.app_local_data = *p;
    if (auto p = handle_->app_log_dir())
        f.app_log = *p;
    return f;
}

// Does nothing outside test builds. In a test build the first call with the variable set writes
// the file, and later calls return early, so one report is made per process.
void GtkApp::report_first_paint() {
#ifdef VX_TEST_BUILD
    static bool reported = false;
    const char *file = std::getenv("VX_TEST_FIRST_PAINT_FILE");
    if (reported || !file)
        return;
    reported = true;
    std::ofstream(file) << "painted\n";
#endif
}

} // namespace vx::framework
