// GUI test support.
#include "tests/gui/gui_support.h"

#include "tests/support/update_feed.h"

#include <gio/gio.h>
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vx::gui {

// --- the test process's own display and session bus ---------------------------------------

namespace {

// A server started for the whole test process; killed when the process ends, also when it dies
// (the kernel's parent-death signal).
struct Server {
    pid_t pid = -1;
    std::string first_line; // what it wrote to descriptor 3 first: its display or address
};

struct StartFailure {
    std::string what;
    // Decides whether Desktop tries again: a server that ended is started anew, one that was too
    // slow is not.
    bool ended = false; // the server ended before it wrote a line (else it took too long)
};

// Starts `argv` with descriptor 3 writing into a pipe and reads its first line from it.
std::expected<Server, StartFailure> start_server(const std::vector<std::string> &argv) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs started meanwhile. A stray copy of the write
    // end would hold the pipe open, and the end of a dead server would go unnoticed.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(StartFailure{"no pipe"});
    // Built before the fork, since the child of a process with threads should not allocate memory.
    // The pointers refer to the strings in `argv`, which outlive the exec.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Read before the fork so that the child can compare. If the parent died before prctl took
    // effect, no signal would come any more; getppid then gives another id and the child ends
    // itself.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The kernel sends this signal when the thread that forked ends, not just the process, so
        // the servers have to be started from a thread that lives as long as the tests.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the
        // server would start without descriptor 3. In that case the flag is cleared by hand.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0); // kept open across exec
        else
            dup2(fds[1], 3); // a copy that does not close on exec
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's own copy of the write end must go, or read would never report the end of the
    // pipe after the server has died.
    close(fds[1]);
    Server server{pid, {}};
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    // A failed fork counts as an ended server: the loop is skipped, and Desktop may try again.
    bool ended = pid < 0;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Running out of time or a failing poll leaves `ended` false. A server that closed the
        // pipe also wakes poll, and the read below then returns 0.
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        auto got = read(fds[0], &c, 1);
        ended = got == 0; // every copy of the pipe's end closed: the server is gone
        if (got != 1 || c == '\n')
            break;
        server.first_line.push_back(c);
    }
    close(fds[0]);
    // `c` keeps the last character read, so only a line finished by a newline counts. "99" and
    // then silence is a failure although first_line is not empty.
    if (pid < 0 || c != '\n' || server.first_line.empty()) {
        // The check matters: after a failed fork pid is -1, and kill(-1) would signal every
        // process the user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return std::unexpected(StartFailure{argv[0] + " did not start", ended});
    }
    return server;
}

// With -displayfd the server picks a free display number itself and writes it to descriptor 3, so
// test processes running side by side do not collide. -noreset keeps it from resetting when its
// last client leaves.
const std::vector<std::string> kXvfb{"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                     "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
constexpr int kDisplayStarts = 3;

// The test process's display and bus; killed when the process ends.
class Desktop {
public:
    Desktop() {
        // Xvfb compiles its keymap with a child program at start; on a busy machine that start
        // now and then fails ("XKB: Failed to compile keymap") and the next one succeeds. A
        // server that ends before it names its display is started again, a few times, before
        // the tests fail.
        auto x = start_server(kXvfb);
        // `start` counts the attempts already made, so with kDisplayStarts at 3 there are at most
        // two more after the first.
        for (int start = 1; !x && x.error().ended && start < kDisplayStarts; ++start)
            x = start_server(kXvfb);
        if (!x) {
            error = x.error().what;
            return;
        }
        // Recorded at once, so the destructor stops the display even when the bus fails to start:
        // returning early from the constructor still leaves a complete object.
        servers_.push_back(x->pid);
        auto bus = start_server({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
        if (!bus) {
            error = bus.error().what;
            return;
        }
        servers_.push_back(bus->pid);
        // Inherited from a developer's desktop, these would lead programs to the real Wayland
        // session or hand them the wrong X credentials.
        unsetenv("XAUTHORITY");
        unsetenv("WAYLAND_DISPLAY");
        // The display server writes a bare number, so "99" becomes ":99"; the bus writes its full
        // address, which is used as it is.
        setenv("DISPLAY", (":" + x->first_line).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->first_line.c_str(), 1);
    }
    ~Desktop() {
        for (pid_t pid : servers_) {
            // SIGTERM and not SIGKILL, so that the servers can remove their lock and socket files;
            // waitpid then waits until they have done so.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    std::optional<std::string> error;

private:
    std::vector<pid_t> servers_;
};

} // namespace

std::optional<std::string> start_desktop() {
    // Started on the first call and kept until the process exits; later calls return the same
    // result. It changes this process's environment, which LauncherEnv::environment() copies, so
    // it has to run before a launcher is started.
    static Desktop desktop;
    return desktop.error;
}

// --- environment and processes --------------------------------------------------------------

LauncherEnv::LauncherEnv() {
    for (auto sub : {"home", "data", "config", "runtime"})
        std::filesystem::create_directories(dir_ / sub);
    chmod((dir_ / "runtime").c_str(), 0700);
    // The default answer is an empty 204, so a launcher that checks for updates reaches this local
    // feed and is offered nothing.
    feed_.on(std::string(testing::kFeedPath), testing::Reply::status_only(204));
}

std::filesystem::path LauncherEnv::data_dir() const {
    return dir_ / "data/com.vexmoor.launcher";
}
std::filesystem::path LauncherEnv::log_file() const {
    return data_dir() / "logs/vx-launcher.log";
}

std::vector<std::string> LauncherEnv::environment() const {
    // A map, so that the settings below replace inherited values; a list could end up holding the
    // same name twice.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        // Split at the first equals sign, since values may hold more: in
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/x the value is unix:path=/tmp/x.
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Home, data, config and runtime all point into the temporary folder, so a launcher neither
    // reads nor changes the files of the user who runs the tests.
    vars["HOME"] = (dir_ / "home").string();
    vars["XDG_DATA_HOME"] = (dir_ / "data").string();
    vars["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    vars["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
    vars["NO_AT_BRIDGE"] = "1";
    vars["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    vars["VX_TEST_UPDATE_ENDPOINT"] = testing::feed_endpoint(feed_);
    // The media stack's plugin registry, shared by every launcher of this build (with a home
    // folder of its own, each web process would scan every media plugin again); the stack
    // writes it whole and renames it into place.
    if (!vars.contains("GST_REGISTRY_1_0"))
        vars["GST_REGISTRY_1_0"] =
            (std::filesystem::path(VX_LAUNCHER_PATH).parent_path() / "test-media-registry.bin")
                .string();
    vars.erase("APPDATA");
    std::vector<std::string> out;
    for (auto &[k, v] : vars)
        out.push_back(k + "=" + v);
    return out;
}

Child::Child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             const std::filesystem::path &output) {
    // posix_spawn wants arrays of pointers ending in null. They point into `argv` and `env`, which
    // must stay unchanged until the call returns.
    std::vector<char *> a, e;
    for (auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (auto &s : env)
        e.push_back(const_cast<char *>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        // The order counts: descriptor 1 is opened on the file first, then 2 is made a copy of it,
        // so both streams share one position and do not overwrite each other. With an empty
        // `output` the child keeps the test's own streams.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error code
    // instead of setting errno, and `env` is the child's whole environment, not an addition to it.
    int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    // Once status_ is set the child has been reaped and the system may give its id to another
    // process, so it must not be signalled any more.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped once only, so the status is kept and later calls return it at once.
    if (status_)
        return status_;
    eventually(
        [&] {
            int status = 0;
            // With WNOHANG the call returns 0 while the child runs. When the time is up the result
            // is empty, and the child goes on running until a later wait or the destructor.
            if (waitpid(pid_, &status, WNOHANG) != pid_)
                return false;
            // The shell's convention: an exit code as it is, a signal as 128 plus its number, so a
            // child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    return status_;
}

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to choose a free one;
    // getsockname then tells which, in network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// --- texts for the page ----------------------------------------------------------------------

namespace {

// Runs shorter than this stay literal; pieces are at most this long (the longest piece of the
// hostile input's huge texts, escaped, is shorter). Every run that long holds a whole block of
// kBlock characters (at a multiple of kBlock) that repeats its piece all through: only near such
// blocks is a text searched character by character.
constexpr std::size_t kMinRun = 1024;
constexpr std::size_t kMaxPiece = 24;
constexpr std::size_t kBlock = 256;

bool continues_character(char c) {
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx. For é, the bytes
    // C3 A9, the second gives A9 & C0 = 80, while the first gives C0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many characters from `at` on equal the ones `period` further on (memcmp on growing
// blocks, then halving the block that differs).
std::size_t repeats_for(std::string_view t, std::size_t at, std::size_t period) {
    // Requires at + period <= t.size(), or this wraps around. For "abcabcabx" from 0 with period 3
    // there are 6 pairs to compare; the first 5 match and c differs from x, so the result is 5 and
    // the run is 5 + 3 = 8 characters long.
    const std::size_t most = t.size() - at - period;
    const char *a = t.data() + at, *b = a + period;
    // Blocks start at 16 characters and double up to 1 MiB: a mismatch near the start costs
    // little, and a run of many megabytes needs few calls.
    std::size_t same = 0, step = 16;
    while (same < most) {
        std::size_t len = std::min(step, most - same);
        if (std::memcmp(a + same, b + same, len) != 0) {
            // The first difference always lies within the `len` characters after `same`. Each
            // round halves that range, so at length 1 `same` is the exact count.
            while (len > 1) {
                std::size_t half = len / 2;
                if (std::memcmp(a + same, b + same, half) == 0) {
                    same += half;
                    len -= half;
                } else {
                    len = half;
                }
            }
            return same;
        }
        same += len;
        step = std::min<std::size_t>(step * 2, 1 << 20);
    }
    return same;
}

// The first block from block number `from` on that repeats a piece all through, or npos.
std::size_t repeating_block(std::string_view t, std::size_t from) {
    // A block equal to itself shifted by p has period p throughout. At least one character must
    // follow the block, or there would be no shift to compare. The result is a block number, not a
    // position in the text.
    for (std::size_t start = from * kBlock; start + kBlock < t.size(); start += kBlock)
        for (std::size_t p = 1; p <= kMaxPiece && start + kBlock + p <= t.size(); ++p)
            if (std::memcmp(t.data() + start, t.data() + start + p, kBlock) == 0)
                return start / kBlock;
    return std::string_view::npos;
}

} // namespace

Json json_recipe(const Json &value) {
    // `t` only views this string, so it must remain a named variable for the whole function.
    const std::string json = to_compact(value); // valid UTF-8
    std::string_view t = json;
    // The result is a list of plain strings and [piece, count] pairs whose expansion, joined in
    // order, is the compact JSON of `value`. A text of 5000 letters a becomes a quote, ["a", 5000]
    // and a quote.
    Json parts = Json::array();
    // `literal` is where the text not yet put into `parts` begins, and `at` is where the search
    // stands; what lies between them goes out as a plain string when a run is found or the text
    // ends.
    std::size_t literal = 0, at = 0, block = 0;
    bool block_known = false;
    while (at < t.size()) {
        // A run starts less than a block before its first whole block.
        std::size_t first = (at + kBlock - 1) / kBlock;
        // The block found last stays valid until `at` has passed its start, so the text is not
        // searched again for each step of `at`.
        if (!block_known || block < first) {
            block = repeating_block(t, first);
            block_known = true;
        }
        if (block == std::string_view::npos)
            break;
        // The block before this one does not repeat as a whole, so a run reaching `block` starts
        // after that one's first character. For block 3 this is (3 - 1) * 256 + 1 = 513, and
        // everything before it can be skipped.
        if (std::size_t earliest = block == 0 ? 0 : (block - 1) * kBlock + 1; at < earliest) {
            at = earliest;
            // Both jumps can land inside a multi-byte character. Moving on to the next whole one
            // keeps the strings in `parts` valid UTF-8, which the JSON sent to the driver needs.
            while (at < t.size() && continues_character(t[at]))
                ++at;
            continue;
        }
        // The shortest piece that repeats long enough from here; else the first place where
        // one could start (a run of `period` from `at` that breaks after `same` characters
        // rules out every long one starting up to there).
        std::size_t period = 0, count = 0, next = t.size();
        // Periods are tried in rising order, so a run of "abab..." is found as "ab" with period 2
        // and not as "abab" with period 4.
        for (std::size_t p = 1; p <= kMaxPiece && at + p < t.size(); ++p) {
            std::size_t same = repeats_for(t, at, p);
            // `same` counts matching pairs that lie p apart, so the run itself is p characters
            // longer.
            if (same + p >= kMinRun) {
                period = p;
                // Rounded down to whole pieces: with same = 1030 and p = 4 the run has 1034
                // characters, which gives 258 pieces, and the 2 left over go into the next plain
                // string.
                count = (same + p) / p;
                break;
            }
            next = std::min(next, at + same + 1);
        }
        // No period fits here. `next` is always past `at`, so the loop moves on, and the skipped
        // characters stay part of the pending plain string.
        if (period == 0) {
            at = next;
            while (at < t.size() && continues_character(t[at]))
                ++at;
            continue;
        }
        // A piece that repeats starts and ends on whole characters: t[at + p] equals t[at].
        if (literal < at)
            parts.push_back(std::string(t.substr(literal, at - literal)));
        parts.push_back(Json::array({std::string(t.substr(at, period)), count}));
        at += count * period;
        literal = at;
    }
    // The rest after the last run, or the whole text when nothing repeated long enough.
    if (literal < t.size())
        parts.push_back(std::string(t.substr(literal)));
    return parts;
}

// --- WebDriver -------------------------------------------------------------------------------

WebDriver::WebDriver(const LauncherEnv &env) : env_(env), port_(free_port()) {
    // The driver starts the launcher itself, so the launcher inherits the environment given here:
    // the temporary folders, the test display and the local feed.
    driver_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/WebKitWebDriver",
                                                               "--host=127.0.0.1",
                                                               "--port=" + std::to_string(port_)},
                                      env_.environment());
    httplib::Client client("127.0.0.1", port_);
    // The driver needs a moment to open its port. Until then Get returns no response and the check
    // is simply repeated.
    if (!eventually([&] {
            auto r = client.Get("/status");
            return r && r->status == 200;
        }))
        throw std::runtime_error("WebKitWebDriver did not start");
}

WebDriver::~WebDriver() {
    // The session is ended while the driver still runs, so that it can close the launcher. A
    // failure is dropped here because an exception leaving a destructor would end the whole test
    // process.
    try {
        end_session();
    } catch (...) {
    }
    driver_.reset();
}

Json WebDriver::request(const std::string &method, const std::string &path, const Json &body) {
    httplib::Client client("127.0.0.1", port_);
    // Scripts and page loads may keep an answer back for a long time, so the client waits up to 60
    // seconds for data.
    client.set_read_timeout(60, 0);
    httplib::Result r =
        method == "GET" ? client.Get(path)
        : method == "DELETE"
            ? client.Delete(path)
            : client.Post(path, body.is_null() ? "{}" : to_compact(body), "application/json");
    if (!r)
        throw std::runtime_error("WebDriver " + path + ": no answer");
    // Parsed without exceptions: a body that is not JSON yields a discarded value, which is not an
    // object, so the function returns null. For an error status the raw body goes into the
    // exception, because it carries the driver's explanation.
    Json reply = Json::parse(r->body, nullptr, false);
    if (r->status != 200)
        throw std::runtime_error("WebDriver " + path + ": " + std::to_string(r->status) + " " +
                                 r->body);
    return reply.is_object() && reply.contains("value") ? reply["value"] : Json();
}

void WebDriver::start_session() {
    // The binary option makes the driver run the launcher under test instead of its default
    // browser.
    Json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"webkitgtk:browserOptions",
                      {{"binary", VX_LAUNCHER_PATH}, {"args", Json::array()}}}}}}}};
    auto value = request("POST", "/session", caps);
    session_ = value.at("sessionId").get<std::string>();
    // Scripts run through execute_async may take as long as the tests themselves are ready to
    // wait; the limit is in milliseconds.
    request("POST", "/session/" + session_ + "/timeouts", Json{{"script", kWaitLimit.count()}});
}

void WebDriver::end_session() {
    if (session_.empty())
        return;
    // Forgotten before the request is sent: if the request throws, the destructor finds no session
    // and does not try again. A moved-from string has no guaranteed content, hence the clear.
    auto id = std::move(session_);
    session_.clear();
    request("DELETE", "/session/" + id);
}

Json WebDriver::execute(const std::string &script, const Json &args) {
    // The script's return value is the result. In execute_async below, the script instead calls
    // the function passed as its last argument, so it can wait for a promise.
    return request("POST", "/session/" + session_ + "/execute/sync",
                   Json{{"script", script}, {"args", args}});
}

Json WebDriver::execute_async(const std::string &script, const Json &args) {
    return request("POST", "/session/" + session_ + "/execute/async",
                   Json{{"script", script}, {"args", args}});
}

ScriptResult WebDriver::invoke(const std::string &cmd, const Json &args) {
    // The arguments travel as a recipe and are expanded in the page, which keeps huge repetitive
    // texts out of the request. JSON has no undefined, so it becomes null, and an error that is
    // not a string is marked as such so that a test comparing the text notices.
    auto r = execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const fromRecipe = )JS" +
                               std::string(kFromRecipe) + R"JS(;
        window.__VX_IPC__.invoke(arguments[0], fromRecipe(arguments[1])).then(
            (value) => done({ ok: true, value: value === undefined ? null : value }),
            (error) => done({ ok: false, value: typeof error === "string" ? error : "not a text: " + String(error) }));
    )JS",
                           Json::array({cmd, json_recipe(args)}));
    // An answer without `ok` counts as a failed call.
    return {r.value("ok", false), r.value("value", Json())};
}

void WebDriver::navigate(const std::string &url) {
    request("POST", "/session/" + session_ + "/url", Json{{"url", url}});
}

void WebDriver::set_window_size(int width, int height) {
    request("POST", "/session/" + session_ + "/window/rect",
            Json{{"width", width}, {"height", height}});
}

std::string WebDriver::url() {
    return request("GET", "/session/" + session_ + "/url").get<std::string>();
}

std::string WebDriver::find_element(const std::string &css) {
    auto v = request("POST", "/session/" + session_ + "/element",
                     Json{{"using", "css selector"}, {"value", css}});
    // The driver answers with an object whose one key is a fixed identifier from the WebDriver
    // standard and whose value is the element's id; taking the first value avoids naming the key.
    return v.begin().value().get<std::string>();
}

void WebDriver::click(const std::string &element) {
    request("POST", "/session/" + session_ + "/element/" + element + "/click", Json::object());
}

bool WebDriver::wait_for(const std::string &script, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
            try {
                // Only the JSON value true ends the wait; 1 or "true" does not. An exception, for
                // instance while a page is being replaced, means "not yet", so a script with a
                // mistake in it shows up as a timeout.
                return execute(script) == Json(true);
            } catch (...) {
                return false;
            }
        },
        timeout);
}

// --- Tray watcher ----------------------------------------------------------------------------

struct WatcherAccess {
    static void record(TrayWatcher &w, std::string sender, std::string service, bool menu_ready) {
        w.record(std::move(sender), std::move(service), menu_ready);
    }
};

namespace {

// GLib checks incoming calls against this description and refuses methods it does not name, so the
// handlers below need to tell apart only what is listed here.
constexpr const char *kWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

Json to_json(GVariant *v) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
        return Json(g_variant_get_string(v, nullptr));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN))
        return Json(static_cast<bool>(g_variant_get_boolean(v)));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        return Json(g_variant_get_int32(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE))
        return Json(g_variant_get_byte(v));
    // A variant counts as a container too, so it must be unwrapped before the container test;
    // otherwise each boxed value would come out as a list with one element.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant *inner = g_variant_get_variant(v);
        Json j = to_json(inner);
        g_variant_unref(inner);
        return j;
    }
    if (g_variant_is_container(v)) {
        // Arrays, tuples and dictionary entries all become lists, so a dictionary turns into a
        // list of [key, value] pairs. Types not handled above end up as null.
        Json list = Json::array();
        for (gsize i = 0; i < g_variant_n_children(v); ++i) {
            GVariant *c = g_variant_get_child_value(v, i);
            list.push_back(to_json(c));
            g_variant_unref(c);
        }
        return list;
    }
    return Json();
}

GVariant *call(GDBusConnection *bus, const std::string &name, const char *path, const char *iface,
               const char *method, GVariant *args) {
    GError *error = nullptr;
    // The call takes over `args` when they are freshly built, so callers do not release them. The
    // result belongs to the caller, who must unref it; a failure, including no answer within 5
    // seconds, is thrown.
    GVariant *r = g_dbus_connection_call_sync(bus, name.c_str(), path, iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!r) {
        std::string text = error ? error->message : "call failed";
        if (error)
            g_error_free(error);
        throw std::runtime_error(std::string(method) + ": " + text);
    }
    return r;
}

} // namespace

TrayWatcher::TrayWatcher() {
    std::mutex ready_mutex;
    std::condition_variable ready_cv;
    bool ready = false;
    // The watcher answers on a thread of its own, so it can serve a launcher's registration while
    // the test's thread is blocked in a wait or a WebDriver request.
    thread_ = std::thread([&] {
        GMainContext *context = g_main_context_new();
        // GDBus delivers calls to the context that is the thread's default when the object is
        // registered, so this has to come before the registration, or the calls would go to a
        // context nobody runs.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection *connection, const char *sender, const char *, const char *,
                const char *method, GVariant *params, GDBusMethodInvocation *invocation,
                gpointer self) {
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    // The "&s" format lends the text out of `params` without copying it; record()
                    // takes strings of its own, so nothing points into `params` afterwards.
                    const char *service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    // A host reads the menu as soon as an item registers.
                    GVariant *layout = g_dbus_connection_call_sync(
                        connection, sender, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
                    // The registration is answered only after this call, so the menu counts as
                    // ready only if the item serves it while its registration is still pending,
                    // and within 2 seconds.
                    if (layout)
                        g_variant_unref(layout);
                    WatcherAccess::record(*static_cast<TrayWatcher *>(self), sender, service,
                                          layout != nullptr);
                }
                // RegisterStatusNotifierHost comes straight here. Neither method returns anything,
                // and a null value stands for an empty reply.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            +[](GDBusConnection *, const char *, const char *, const char *, const char *name,
                GError **, gpointer) -> GVariant * {
                if (std::string_view(name) == "ProtocolVersion")
                    return g_variant_new_int32(0);
                // The other property declared is IsStatusNotifierHostRegistered. It has to be
                // true, since items may stay hidden when no host is there to show them.
                return g_variant_new_boolean(TRUE);
            },
            nullptr,
            {}};
        if (bus_) {
            object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher",
                                                        info->interfaces[0], &vtable, this, nullptr,
                                                        nullptr);
            owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                                  G_BUS_NAME_OWNER_FLAGS_REPLACE, nullptr, nullptr,
                                                  nullptr, nullptr);
        }
        {
            // Signalled even without a bus, so that the constructor goes on to report the failure
            // instead of waiting forever.
            std::lock_guard lock(ready_mutex);
            ready = true;
            ready_cv.notify_all();
        }
        g_main_loop_run(loop_);
        // Undone on the thread that set it up and before its context is released; the loop below
        // then runs whatever work is still queued for that context.
        if (owner_)
            g_bus_unown_name(owner_);
        if (object_)
            g_dbus_connection_unregister_object(bus_, object_);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop_);
        g_main_context_unref(context);
    });
    std::unique_lock lock(ready_mutex);
    // The condition is checked before waiting, so a thread that was ready earlier is not missed.
    // The thread uses these locals by reference, and its last use of them comes before this wait
    // can return.
    ready_cv.wait(lock, [&] { return ready; });
    if (!bus_)
        throw std::runtime_error("no session bus");
    // Wait until the name is ours so that the launcher finds it.
    eventually([&] {
        GVariant *r =
            call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
        // The "b" format writes a gboolean, which is an int; a C++ bool here would be overrun.
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
        return has == TRUE;
    });
}

TrayWatcher::~TrayWatcher() {
    // The order counts: stop the loop, let the thread give back the name and the object over bus_,
    // and drop the connection only when the thread has ended.
    if (loop_)
        g_main_loop_quit(loop_);
    if (thread_.joinable())
        thread_.join();
    if (bus_)
        g_object_unref(bus_);
}

void TrayWatcher::record(std::string sender, std::string service, bool menu_ready) {
    // Called on the watcher's thread while tests read the list on theirs, so each access to
    // registrations_ takes the mutex.
    std::lock_guard lock(mutex_);
    registrations_.push_back({std::move(sender), std::move(service), menu_ready});
    changed_.notify_all();
}

void TrayWatcher::clear() {
    // wait_for_registration also accepts registrations made before it was called. Clear first when
    // only a new one should count.
    std::lock_guard lock(mutex_);
    registrations_.clear();
}

pid_t Registration::pid() const {
    // The process id stands between the first two hyphens: in org.kde.StatusNotifierItem-4321-1
    // they are at 26 and 31, so 4 characters from 27 on give 4321. A name with fewer than two
    // hyphens, such as a bus name like :1.42, gives -1.
    auto first = service.find('-');
    auto second = service.find('-', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return -1;
    return static_cast<pid_t>(std::stol(service.substr(first + 1, second - first - 1)));
}

// Looks at the names on the bus directly and needs no TrayWatcher. With no bus, or when the time
// runs out, both answers keep their defaults from TrayItemSeen.
TrayItemSeen wait_for_tray_item(pid_t pid, std::chrono::milliseconds timeout) {
    TrayItemSeen seen;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return seen;
    // The hyphen at the end keeps process 12 from matching the item of process 123.
    auto prefix = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-";
    std::string name;
    // Watched closely: the menu is asked for the moment the name appears.
    eventually(
        [&] {
            GVariant *r = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr);
            GVariant *names = g_variant_get_child_value(r, 0);
            for (gsize i = 0; i < g_variant_n_children(names) && name.empty(); ++i) {
                GVariant *n = g_variant_get_child_value(names, i);
                // The view points into `n`, so a matching name is copied into `name` before `n` is
                // released.
                std::string_view text = g_variant_get_string(n, nullptr);
                if (text.starts_with(prefix))
                    name = text;
                g_variant_unref(n);
            }
            g_variant_unref(names);
            g_variant_unref(r);
            return !name.empty();
        },
        timeout, std::chrono::milliseconds(0));
    if (!name.empty()) {
        seen.found = true;
        // Called directly and not through call(), because a missing menu is a result to report
        // here and not an error to throw.
        GVariant *layout = g_dbus_connection_call_sync(
            bus, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        seen.menu_ready = layout != nullptr;
        if (layout)
            g_variant_unref(layout);
    }
    g_object_unref(bus);
    return seen;
}

bool wait_gone(pid_t pid, std::chrono::milliseconds timeout) {
    // Signal 0 only asks whether the process exists. EPERM would mean that it does, so just ESRCH
    // counts. A process that has ended but was not yet reaped by its parent still exists in this
    // sense.
    return eventually([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, timeout);
}

std::optional<Registration> TrayWatcher::wait_for_registration(std::optional<pid_t> pid,
                                                               std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Registration> found;
    // The list is checked before the first wait and again after each record(), newest entry first,
    // so a restarted item is preferred to its earlier registration. Without a pid the newest one
    // of any process matches.
    changed_.wait_for(lock, timeout, [&] {
        for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it)
            if (!pid || it->pid() == *pid) {
                // Copied while the lock is held, since the vector may move its elements when the
                // next registration arrives.
                found = *it;
                return true;
            }
        return false;
    });
    return found;
}

void TrayWatcher::activate(const Registration &item) {
    // The two numbers are a screen position that the method requires. The reply carries nothing of
    // use, but it must still be released.
    g_variant_unref(call(bus_, item.service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                         "Activate", g_variant_new("(ii)", 10, 10)));
}

Json TrayWatcher::item_property(const Registration &item, const std::string &name) {
    GVariant *r = call(bus_, item.service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                       "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    Json j = to_json(r);
    g_variant_unref(r);
    // Get answers with a tuple holding one variant, which to_json turns into a list of one:
    // ["Active"] is returned as "Active".
    return j.is_array() && j.size() == 1 ? j[0] : j;
}

std::vector<std::pair<int, std::string>> TrayWatcher::menu(const Registration &item) {
    // Asks for the tree from the root entry 0, to full depth (-1) and, with an empty list of
    // names, with all properties. The answer is a revision number and the root, itself made of id,
    // properties and children, hence the indexes 1 and 2 below.
    GVariant *r = call(bus_, item.service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    GVariant *layout = g_variant_get_child_value(r, 1);
    GVariant *children = g_variant_get_child_value(layout, 2);
    std::vector<std::pair<int, std::string>> out;
    // Lists the top level of the menu; entries inside a submenu are not returned.
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant *boxed = g_variant_get_child_value(children, i);
        GVariant *child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant *props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        std::string label;
        const char *text = nullptr;
        // A separator has no useful label, so its type is given in place of one; an entry with
        // neither gets an empty label. `text` is borrowed from `props` and copied into `label`
        // before `props` is released.
        if (g_variant_lookup(props, "type", "&s", &text) && std::string_view(text) == "separator")
            label = "separator";
        else if (g_variant_lookup(props, "label", "&s", &text))
            label = text;
        out.emplace_back(id, label);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return out;
}

void TrayWatcher::click_menu(const Registration &item, int id) {
    // `id` is the first half of a pair from menu(). The event also carries a data value and a time
    // stamp, which are sent as zero.
    g_variant_unref(call(bus_, item.service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
}

} // namespace vx::gui
