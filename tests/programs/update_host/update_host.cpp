// A stand-in launcher build for the self-update's restart test. Like the launcher it claims the
// single instance and sets up the updater facility on its application handle; its version is the
// text of "version.txt" beside it. When VX_HOST_UPDATE_FROM names its version it runs
// check_for_update and download_and_install_update through the dispatcher; when the restart fails
// and VX_HOST_AWAIT_SECOND_START is set, it waits for a later start to hand over to it. Everything
// it sees goes as JSON lines to the file that VX_HOST_REPORT names.
#include "commands/registration.h"
#include "framework/updater_facility.h"
#include "lib/app_handle.h"
#include "lib/dispatch/dispatcher.h"
#include "platform/environment.h"
#include "platform/self_update.h"
#include "platform/single_instance.h"
#include "shell/shared_state.h"
#include "store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>

using namespace vx;

namespace {

std::mutex report_mutex;

void report(const Json &line) {
    std::lock_guard lock(report_mutex);
    auto path = platform::env_value("VX_HOST_REPORT");
    if (!path)
        return;
    auto text = to_compact(line) + "\n";
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

dispatch::Reply invoke(AppHandle &app, const dispatch::CommandRegistry &registry,
                       const std::string &name) {
    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto future = promise->get_future();
    dispatch::Invocation invocation{name, Json::object(), false,
                                    [promise](dispatch::Reply r) { promise->set_value(r); }};
    dispatch::dispatch_command(app, registry, invocation);
    return future.get();
}

} // namespace

int main() {
    auto executable = platform::current_executable();
    if (!executable)
        return 5;
    std::ifstream version_file(executable->parent_path() / "version.txt");
    std::string version;
    std::getline(version_file, version);
    report({{"event", "started"}, {"version", version}, {"pid", ::getpid()}});

    auto dirs = platform::resolve_user_dirs("com.vexmoor.launcher");
    if (!dirs)
        return 4;
    std::unique_ptr<platform::InstanceServer> instance;
    std::promise<void> second_start;
    std::once_flag second_start_once;
    auto claim = [&]() -> std::expected<bool, std::string> {
        auto claimed = platform::claim_single_instance(
            dirs->runtime, platform::current_instance_message(), std::chrono::seconds(2));
        if (!claimed)
            return std::unexpected(claimed.error());
        if (std::holds_alternative<platform::HandedOver>(*claimed))
            return false;
        instance = std::move(std::get<0>(*claimed));
        instance->listen([&](platform::InstanceMessage) {
            report({{"event", "second-start"}});
            std::call_once(second_start_once, [&] { second_start.set_value(); });
        });
        return true;
    };
    auto claimed = claim();
    if (!claimed) {
        report({{"event", "instance-error"}, {"error", claimed.error()}});
        return 4;
    }
    if (!*claimed) {
        report({{"event", "handed-over"}});
        return 0;
    }
    report({{"event", "instance"}, {"version", version}});

    auto runtime = std::make_shared<TaskRuntime>();
    AppHandle app(
        AppInfo{"Vexmoor Launcher", version, "com.vexmoor.launcher", "vx-launcher"}, dirs,
        [](std::string_view name, const Json &payload) {
            report({{"event", "emit"}, {"name", name}, {"payload", payload}});
            return true;
        },
        runtime);
    store::install_store_facility(app);
    shell::manage_shared_state(app);
    framework::install_updater_facility(
        app, framework::UpdaterConfig{},
        {[&] { instance.reset(); },
         [&] {
             auto again = claim();
             report({{"event", "reclaimed"}, {"ok", again && *again}});
         }});

    if (platform::env_value("VX_HOST_UPDATE_FROM") != version)
        return 0;
    auto registry = commands::make_command_registry();
    for (const char *name : {"check_for_update", "download_and_install_update"}) {
        auto reply = invoke(app, registry, name);
        report({{"event", "reply"}, {"command", name}, {"ok", reply.ok}, {"json", reply.json}});
    }
    if (platform::env_value("VX_HOST_AWAIT_SECOND_START")) {
        // Bounded, so that a test that goes wrong cannot leave this process behind.
        bool came = second_start.get_future().wait_for(std::chrono::seconds(60)) ==
                    std::future_status::ready;
        return came ? 0 : 7;
    }
    return 3;
}
