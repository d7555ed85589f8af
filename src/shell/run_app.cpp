// Start-up in its fixed order.
#include "shell/run_app.h"

#include "app/context.h"
#include "commands/registration.h"
#include "framework/application.h"
#include "lib/dispatch/dispatcher.h"
#include "platform/thread_stack.h"
#include "shell/main_window.h"
#include "shell/shared_state.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace vx::shell {

namespace {

// Configures the application builder, creates the context on a thread with a large stack, and
// hands it to the event loop. Handlers and shared state are registered before the run call, which
// takes the context over. Each failure prints a line to stderr and returns the same start failure
// code.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;

} // namespace

int run_app() {
    framework::Builder builder;
    builder.single_instance(show_main_window)
        .updater()
        .store()
        .dialogs()
        .shell_open()
        .file_access()
        .logging();
    builder.manage(manage_shared_state);
    builder.setup(setup_app).on_window_event(on_window_event);
    // The handler captures a shared pointer, so copies of the lambda use one registry and keep it
    // alive.
    auto registry = std::make_shared<dispatch::CommandRegistry>(commands::make_command_registry());
    builder.invoke_handler(
        [registry](framework::Application &app, dispatch::Invocation &invocation) {
            return dispatch::dispatch_command(app.handle(), *registry, invocation);
        });

    std::optional<framework::Context> context;
    bool context_failed = false;
    // The lambda writes to locals by reference, so it must have finished before the checks below
    // read them.
    auto started = platform::run_on_thread_with_stack(kContextStack, "app-context", [&] {
        try {
            context = app::generated_context();
        } catch (...) {
            // An exception does not cross threads by itself, so it is reduced to a flag.
            context_failed = true;
        }
    });
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return kStartFailure;
    }
    if (context_failed || !context) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        return kStartFailure;
    }

    // The check above guarantees that the optional holds a value; after the move it must not be
    // used again.
    auto code = builder.run(std::move(*context));
    if (!code) {
        std::fprintf(stderr, "error while running the application: %s\n", code.error().c_str());
        return kStartFailure;
    }
    return *code;
}

} // namespace vx::shell
