// The application handle that command bodies and handlers receive: emit events to the page,
// resolve the per-user folders, reach the managed state objects by type, and start tasks.
// It holds no GTK or WebKit type; the desktop framework and the tests each supply the emitter.
#pragma once

#include "lib/event.h"
#include "lib/json.h"
#include "lib/managed_state.h"
#include "lib/record.h"
#include "lib/task_runtime.h"
#include "lib/updater.h"
#include "platform/user_dirs.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx::store {
class Store;
} // namespace vx::store

namespace vx::platform {
class DataProtection;
} // namespace vx::platform

namespace vx {

struct AppInfo {
    std::string name = "Vexmoor Launcher";
    std::string version = VX_APP_VERSION;
    std::string identifier = "com.vexmoor.launcher";
    std::string package_name = "vx-launcher";
};

// Delivers one event to every listener of the page; false when it could not be sent.
using EventEmitter = std::function<bool(std::string_view event, const Json& payload)>;

// Opens the key-value store file `name`; the same instance for the whole run.
using StoreOpener =
    std::function<std::expected<std::shared_ptr<store::Store>, std::string>(std::string_view name)>;

// Name of the owner-only file in the application data folder that keeps the data protection key
// when no keyring keeps it.
inline constexpr const char* kDataProtectionKeyFile = "data-protection.key";

class AppHandle {
public:
    AppHandle(AppInfo info, std::expected<platform::UserDirs, std::string> dirs, EventEmitter emitter,
              std::shared_ptr<TaskRuntime> runtime);
    ~AppHandle();

    const AppInfo& info() const { return info_; }

    // Broadcasts a declared event (`lib/event.h`) with its payload written by the payload's codec;
    // a failed emit answers false and is otherwise ignored by callers.
    template <class P>
    bool emit(const Event<P>& event, const std::type_identity_t<P>& payload) const {
        return emit_json(event.name, record::write(payload));
    }
    bool emit(const Event<void>& event) const { return emit_json(event.name, Json(nullptr)); }
    // Broadcasts an event that only its name identifies: the page's own events, which the
    // framework's event operations relay. The launcher's events go through `emit`.
    bool emit_json(std::string_view event, const Json& payload) const;

    std::expected<std::filesystem::path, std::string> app_data_dir() const;
    std::expected<std::filesystem::path, std::string> app_local_data_dir() const;
    std::expected<std::filesystem::path, std::string> app_log_dir() const;
    std::expected<std::filesystem::path, std::string> runtime_dir() const;
    std::expected<std::filesystem::path, std::string> home_dir() const;

    // The key-value store file `name` in the application data folder; the same instance for the
    // whole run. The store facility supplies the opener.
    std::expected<std::shared_ptr<store::Store>, std::string> store(std::string_view name) const;
    void set_store_opener(StoreOpener opener) { store_opener_ = std::move(opener); }

    // The current user's protection of secrets at rest, bound to this application's data folder
    // and identifier: made on first use and kept for the handle's life, so that one object, and
    // so one writer, makes and holds the key. None without a data folder.
    std::expected<platform::DataProtection*, std::string> data_protection() const;

    ManagedState& states() { return states_; }
    template <class T>
    T& state() const {
        return states_.get<T>();
    }

    TaskRuntime& runtime() const { return *runtime_; }
    void spawn(std::function<void()> task) const { runtime_->spawn(std::move(task)); }
    // A task that may occupy its worker for long (see TaskRuntime::spawn_long).
    void spawn_long(std::function<void()> task) const { runtime_->spawn_long(std::move(task)); }
    // A game client's watcher (see TaskRuntime::spawn_watcher).
    void spawn_watcher(std::function<void()> task) const {
        runtime_->spawn_watcher(std::move(task));
    }

    void set_emitter(EventEmitter emitter) { emitter_ = std::move(emitter); }

    // The updater facility: an updater built from its configuration, or why there is none.
    std::expected<std::shared_ptr<updater::Updater>, std::string> updater() const;
    void set_updater(updater::UpdaterProvider provider) { updater_ = std::move(provider); }

    // Restarts the application; returns only when it could not, with the reason.
    std::string restart() const;
    void set_restart(updater::RestartFn restart) { restart_ = std::move(restart); }

private:
    AppInfo info_;
    std::expected<platform::UserDirs, std::string> dirs_;
    EventEmitter emitter_;
    std::shared_ptr<TaskRuntime> runtime_;
    mutable ManagedState states_;
    StoreOpener store_opener_;
    updater::UpdaterProvider updater_;
    updater::RestartFn restart_;
    mutable std::mutex protection_mutex_;
    mutable std::unique_ptr<platform::DataProtection> protection_;
};

} // namespace vx
