// Test application.
#include "tests/support/test_app.h"

#include "commands/registration.h"
#include "platform/user_dirs.h"
#include "shell/shared_state.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <stdexcept>

namespace vx::testing {

// Runs launcher commands inside a test. invoke dispatches one and blocks on a future until its
// reply arrives, while the callback given to AppHandle records events under mutex_ and wakes
// wait_for_event. The readers copy under the same lock, so tests can inspect events while tasks
// still run.
TestApp::TestApp()
    : appdata_("APPDATA", (dir_.path() / "roaming").string()), runtime_(std::make_shared<TaskRuntime>(4)) {
    auto dirs = platform::user_dirs_under(dir_.path(), "com.vexmoor.launcher");
    app_ = std::make_unique<AppHandle>(
        AppInfo{}, dirs,
        [this](std::string_view name, const Json& payload) {
            // Every event the launcher sends is in the table the page's declarations follow.
            if (!registry_.has_event(name))
                ADD_FAILURE() << "event " << name << " is not in the launcher's table of events";
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(name), payload});
            changed_.notify_all();
            return true;
        },
        runtime_);
    store::install_store_facility(*app_);
    shell::manage_shared_state(*app_);
    registry_ = commands::make_command_registry();
}

// The event callback captures this, so running tasks must finish before the members it uses are
// destroyed.
TestApp::~TestApp() { runtime_->wait_idle(); }

dispatch::Reply TestApp::invoke(const std::string& name, Json args, std::chrono::milliseconds timeout) {
    // Shared with the reply callback, so a reply that comes after the timeout still finds a live
    // promise although invoke has already thrown.
    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto future = promise->get_future();
    dispatch::Invocation invocation{name, std::move(args), false,
                                    [promise](dispatch::Reply reply) { promise->set_value(std::move(reply)); }};
    // A name the dispatcher does not take is answered here at once instead of waiting out the
    // timeout.
    if (!dispatch::dispatch_command(*app_, registry_, invocation))
        return {false, to_compact(Json("Command " + name + " not found"))};
    if (future.wait_for(timeout) != std::future_status::ready)
        throw std::runtime_error("no reply from " + name);
    return future.get();
}

std::vector<RecordedEvent> TestApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> TestApp::event_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e.name);
    return names;
}

std::vector<Json> TestApp::payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e.payload);
    return out;
}

void TestApp::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

bool TestApp::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so an event recorded earlier counts at once; call
    // clear_events first to wait for a new one. The wait releases the lock, which lets the
    // callback add events.
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& e : events_)
            if (e.name == name) return true;
        return false;
    });
}

} // namespace vx::testing
