// Support for the GUI tests: a display and session bus of the test process's own, a private
// environment (home, data, runtime and config folders) for the launcher, child processes started
// with it, a WebKitWebDriver session that drives the launcher's own web view, and a
// StatusNotifierWatcher that plays the desktop's tray host.
#pragma once

#include "lib/json.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainLoop GMainLoop;

namespace vx::gui {

// The tests' one limit of a wait for a condition, and the wait (tests/support/eventually.h).
using vx::testing::eventually;
using vx::testing::kWaitLimit;

// Starts, once per test process, an X server (Xvfb, which picks a free display itself) and a
// session bus, and points this process's DISPLAY and DBUS_SESSION_BUS_ADDRESS at them, so GUI
// tests run side by side and never use a display they were started from. Both end with the
// process. Answers what failed, or nothing.
std::optional<std::string> start_desktop();

// Private folders for the launcher, and the launcher's update feed: a loopback server of the
// test's own that answers every update check with "no update", so a launcher never asks another
// host (a test build refuses one and logs the failure into the launcher's log).
class LauncherEnv {
public:
    LauncherEnv();
    const std::filesystem::path &root() const { return dir_.path(); }
    std::filesystem::path data_dir() const;
    std::filesystem::path log_file() const;
    testing::UpdateServer &update_feed() { return feed_; }
    // Environment for the child processes: the current one with the private folders and the
    // update feed.
    std::vector<std::string> environment() const;

private:
    testing::TempDir dir_;
    testing::UpdateServer feed_;
};

class Child {
public:
    // Standard output and error go to `output` when one is given.
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
          const std::filesystem::path &output = {});
    ~Child(); // kills the process if it still runs
    pid_t pid() const { return pid_; }
    // The exit code, or none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout = kWaitLimit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

int free_port();

struct ScriptResult {
    bool ok = false;
    Json value;
};

class WebDriver {
public:
    explicit WebDriver(const LauncherEnv &env);
    ~WebDriver();

    // Starts a session, which starts the launcher.
    void start_session();
    void end_session();
    Json execute(const std::string &script, const Json &args = Json::array());
    Json execute_async(const std::string &script, const Json &args = Json::array());
    // Invokes a command or framework operation through the page's bridge (the arguments travel
    // as a recipe, see json_recipe).
    ScriptResult invoke(const std::string &cmd, const Json &args = Json::object());
    void navigate(const std::string &url);
    void set_window_size(int width, int height);
    std::string url();
    std::string find_element(const std::string &css);
    void click(const std::string &element);
    // Polls a script until it returns true.
    bool wait_for(const std::string &script, std::chrono::milliseconds timeout = kWaitLimit);

private:
    Json request(const std::string &method, const std::string &path, const Json &body = Json());

    const LauncherEnv &env_;
    int port_;
    std::unique_ptr<Child> driver_;
    std::string session_;
};

// Large values for the page without carrying them through the automation whole: WebDriver
// passes every script argument as JSON to WebKitWebDriver and on into the page, which takes
// long for megabytes, more so on a busy machine. `json_recipe` is the JSON text of a value (as
// the page would receive it: bytes that are not UTF-8 replaced) cut into parts, literal pieces
// and runs of one short piece as [piece, count]; the page script `kFromRecipe` (a function
// expression) makes the value again. The hostile input's huge texts are such runs.
Json json_recipe(const Json &value);
inline constexpr const char *kFromRecipe =
    R"JS(((recipe) => JSON.parse(recipe.map((p) => (typeof p === "string" ? p : p[0].repeat(p[1]))).join(""))))JS";

struct Registration {
    std::string sender;
    std::string service; // "org.kde.StatusNotifierItem-<pid>-<n>"
    // Whether the item's menu answered when the watcher asked for it at once, as a host does.
    bool menu_ready = false;
    pid_t pid() const;
};

// Waits until the launcher process `pid` has put its tray item on the session bus, watching
// closely, and asks for the item's menu the moment its name appears, as a host that follows the
// bus's names does. `menu_ready`: the menu answered then.
struct TrayItemSeen {
    bool found = false;
    bool menu_ready = false;
};
TrayItemSeen wait_for_tray_item(pid_t pid, std::chrono::milliseconds timeout = kWaitLimit);

// Waits until a process has ended (one that is not our child).
bool wait_gone(pid_t pid, std::chrono::milliseconds timeout = kWaitLimit);

class TrayWatcher {
public:
    TrayWatcher();
    ~TrayWatcher();
    // The latest registration, or the one of the given launcher process.
    std::optional<Registration>
    wait_for_registration(std::optional<pid_t> pid = std::nullopt,
                          std::chrono::milliseconds timeout = kWaitLimit);
    void clear();

    // Calls on the registered item.
    void activate(const Registration &item);
    // Menu entries as (id, label or "separator").
    std::vector<std::pair<int, std::string>> menu(const Registration &item);
    void click_menu(const Registration &item, int id);
    Json item_property(const Registration &item, const std::string &name);

private:
    friend struct WatcherAccess;
    void record(std::string sender, std::string service, bool menu_ready);

    GDBusConnection *bus_ = nullptr;
    GMainLoop *loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Registration> registrations_;
    unsigned owner_ = 0, object_ = 0;
};

} // namespace vx::gui
