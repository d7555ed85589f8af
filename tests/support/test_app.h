// A launcher application for tests: folders under a temporary directory (the roaming folder too:
// APPDATA points at `root()/roaming` while it lives), the five shared state objects, every command
// body, and an emitter that records each event in order (an event the table does not list fails
// the test).
#pragma once

#include "lib/app_handle.h"
#include "lib/dispatch/dispatcher.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/eventually.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class TestApp {
public:
    TestApp();
    ~TestApp();

    AppHandle& app() { return *app_; }
    const std::filesystem::path& root() const { return dir_.path(); }
    // What APPDATA holds for this application (the stable folder is its "Vexmoor").
    std::filesystem::path roaming_dir() const { return dir_.path() / "roaming"; }
    dispatch::CommandRegistry& registry() { return registry_; }

    // Invokes a command through the dispatcher and waits for its reply.
    dispatch::Reply invoke(const std::string& name, Json args = Json::object(),
                           std::chrono::milliseconds timeout = kWaitLimit);

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> event_names() const;
    // Events of one name, in order.
    std::vector<Json> payloads(std::string_view name) const;
    void clear_events();
    // Waits until an event of that name has been recorded.
    bool wait_for_event(std::string_view name, std::chrono::milliseconds timeout = kWaitLimit) const;

private:
    TempDir dir_;
    ScopedEnv appdata_;
    std::shared_ptr<TaskRuntime> runtime_;
    std::unique_ptr<AppHandle> app_;
    dispatch::CommandRegistry registry_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

} // namespace vx::testing
