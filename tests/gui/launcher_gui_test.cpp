// The real launcher under Xvfb: the embedded page and its bridge, the page's policy, navigation,
// hiding to the tray and showing again (tray, menu, second start), shell open of "_blank" links,
// hostile and oversized input from the page, and Quit.
#include "lib/logging.h"
#include "lib/text.h"
#include "tests/gui/gui_support.h"
#include "tests/support/malformed_input.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>

using namespace vx;
using namespace std::chrono_literals;
using vx::testing::read_file;

namespace {

const char *kRootRendered = "return !!document.querySelector('#root h1');";

// Makes GIO open http(s) addresses with a script that records them.
std::filesystem::path install_url_recorder(const gui::LauncherEnv &env) {
    auto record = env.root() / "opened.txt";
    auto script = env.root() / "open.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(env.root() / "data/applications");
    std::ofstream(env.root() / "data/applications/vx-test-open.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(env.root() / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=vx-test-open.desktop\n"
           "x-scheme-handler/http=vx-test-open.desktop\n";
    return record;
}

class LauncherGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto error = gui::start_desktop())
            FAIL() << "no display and session bus for the launcher: " << *error;
    }
};

Json visibility_log(gui::WebDriver &d) {
    return d.execute("return window.__vis;");
}

bool wait_visibility(gui::WebDriver &d, const Json &expected) {
    return d.wait_for("return JSON.stringify(window.__vis) === '" + to_compact(expected) + "';");
}

// Records the page's own bridge calls and their answers in `window.__calls`.
std::string record_calls_script() {
    return read_file(VX_RECORD_CALLS_SCRIPT);
}

// Whether the page's update check (its first runs a few seconds after start) has been made and
// answered, with no other check under way: until the next one, nothing but the test writes
// into the data folder.
constexpr const char *kUpdateCheckSettled = R"JS(
    const checks = window.__calls.filter((c) => c.cmd === "check_for_update");
    return checks.length > 0 && checks.every((c) => c.answered);)JS";

} // namespace

TEST_F(LauncherGui, PageBridgePolicyWindowAndTray) {
    gui::LauncherEnv env;
    auto opened = install_url_recorder(env);
    // A size saved by an earlier run.
    auto store_file = env.data_dir() / "launcher-state.json";
    std::filesystem::create_directories(env.data_dir());
    std::ofstream(store_file) << R"({"state":{"windowSize":{"width":1200.0,"height":700.0}}})";
    gui::TrayWatcher watcher;
    gui::WebDriver driver(env);
    driver.start_session();

    // The window shows the embedded page.
    ASSERT_TRUE(driver.wait_for(kRootRendered)) << "the page did not render";
    EXPECT_TRUE(driver.url().starts_with("vx://localhost/"));
    EXPECT_EQ(driver.execute("return document.title;"), "Vexmoor Launcher");
    EXPECT_EQ(driver.execute("return typeof window.__VX_TEST_CONFIG__;"), "undefined")
        << "no run-time endpoints unless the environment names them";
    EXPECT_EQ(driver.execute("return getComputedStyle(document.body).overflow;"), "hidden")
        << "style sheet applied";

    // The saved size is restored, and every resize is saved in logical pixels.
    auto inner = driver.invoke("window:inner_size").value;
    EXPECT_EQ(inner.value("width", 0.0), 1200.0) << to_compact(inner);
    EXPECT_EQ(inner.value("height", 0.0), 700.0) << to_compact(inner);
    driver.set_window_size(1000, 640);
    auto saved_size = [&] {
        auto state = Json::parse(read_file(store_file), nullptr, false);
        return state.is_object() ? state["state"].value("windowSize", Json()) : Json();
    };
    gui::eventually([&] { return saved_size() == Json{{"width", 1000.0}, {"height", 640.0}}; });
    EXPECT_EQ(saved_size(), (Json{{"width", 1000.0}, {"height", 640.0}}));

    // Commands round-trip; failures reject with the plain text.
    struct Call {
        const char *cmd;
        Json args;
        bool ok;
        Json value;
    };
    const Call calls[] = {
        {"dismiss_update", {{"version", "9.9.9"}}, true, Json(nullptr)},
        {"Dismiss_update", {{"version", "9.9.9"}}, false, "Command Dismiss_update not found"},
        {"dismiss_update", Json::object(), false,
         "invalid args `version` for command `dismiss_update`: command dismiss_update missing "
         "required key version"},
        {"app:version", Json::object(), true, "0.2.4"},
        {"window:is_maximized", Json::object(), true, false},
        {"window:set_title",
         {{"value", "x"}},
         false,
         "Command window:set_title not allowed by ACL"},
        {"window:no_such_thing", Json::object(), false, "Command window:no_such_thing not found"},
        {"shell:open",
         {{"path", "file:///etc/passwd"}},
         false,
         "Not allowed to open file:///etc/passwd: only mailto:, tel:, http:// and https:// "
         "addresses can be opened"},
        {"fs:exists", {{"path", "/etc/passwd"}}, false, "forbidden path: /etc/passwd"},
        {"fs:write_file",
         {{"path", (env.data_dir() / "page.txt").string()}, {"data", "hi"}},
         true,
         Json(nullptr)},
        {"fs:read_file",
         {{"path", (env.data_dir() / "page.txt").string()}},
         true,
         Json::array({104, 105})},
        {"log:write",
         {{"level", 4}, {"message", "[gui-test] a line from the page"}},
         true,
         Json(nullptr)},
        {"shell:open", {{"path", "https://example.invalid/opened"}}, true, Json(nullptr)},
    };
    for (const auto &c : calls) {
        auto r = driver.invoke(c.cmd, c.args);
        EXPECT_EQ(r.ok, c.ok) << c.cmd << " " << to_compact(r.value);
        EXPECT_EQ(r.value, c.value) << c.cmd;
    }

    EXPECT_NE(read_file(env.log_file()).find("[webview][WARN] [gui-test] a line from the page\n"),
              std::string::npos);

    // Events emitted from a worker thread reach the listener, in order.
    ASSERT_EQ(
        driver.execute_async(R"JS(const done = arguments[arguments.length - 1]; window.__got = [];
        window.__VX_IPC__.listen("test:worker", (e) => window.__got.push(e.payload)).then(() => done(true));)JS"),
        true);
    ASSERT_TRUE(
        driver.invoke("test:emit_from_worker", {{"event", "test:worker"}, {"count", 50}}).ok);
    ASSERT_TRUE(driver.wait_for("return window.__got.length === 50;"));
    Json expected = Json::array();
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(driver.execute("return window.__got;"), expected);

    // The policy blocks an inline script and a request to a foreign host.
    httplib::Server server;
    std::atomic<int> hits{0};
    server.Get("/probe", [&](const httplib::Request &, httplib::Response &res) {
        ++hits;
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("ok", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    driver.execute(
        R"JS(window.__policy = { fetch: null, violations: [] };
        document.addEventListener("securitypolicyviolation", (e) => window.__policy.violations.push(e.effectiveDirective));
        const s = document.createElement("script"); s.textContent = "window.__inline = 1;"; document.head.appendChild(s);
        fetch("http://127.0.0.1:" + arguments[0] + "/probe").then(() => "loaded", () => "blocked")
          .then((r) => (window.__policy.fetch = r));)JS",
        Json::array({port}));
    // Both refusals are reported, and the fetch has its outcome.
    EXPECT_TRUE(driver.wait_for(
        "const p = window.__policy; return p.fetch !== null && p.violations.length >= 2;"));
    auto policy = driver.execute("return { inline: window.__inline === 1, ...window.__policy };");
    server.stop();
    serving.join();
    EXPECT_EQ(policy["inline"], false);
    EXPECT_EQ(policy["fetch"], "blocked");
    EXPECT_EQ(hits.load(), 0);
    auto v = to_compact(policy["violations"]);
    EXPECT_NE(v.find("script-src"), std::string::npos) << v;
    EXPECT_NE(v.find("connect-src"), std::string::npos) << v;

    // A reload at a client-side route yields the page (the sign-in route: the others send a
    // signed-out page there); navigation away is refused.
    driver.navigate("vx://localhost/auth");
    ASSERT_TRUE(driver.wait_for(kRootRendered));
    driver.execute(
        record_calls_script()); // from the start of this page, whose update check comes later
    EXPECT_EQ(driver.url(), "vx://localhost/auth");
    driver.execute("window.location.href = 'https://example.invalid/';");
    EXPECT_TRUE(gui::eventually([&] {
        return read_file(env.log_file()).find("navigation to https://example.invalid/ refused") !=
               std::string::npos;
    })) << "the refusal was never logged";
    EXPECT_EQ(driver.url(), "vx://localhost/auth");

    // A "_blank" web link goes to the system's handler, not into the window.
    driver.execute(R"JS(const a = document.createElement("a"); a.id = "ext"; a.target = "_blank";
        a.href = "https://example.invalid/news"; a.textContent = "news"; document.body.appendChild(a);)JS");
    driver.click(driver.find_element("#ext"));
    auto expected_opened = "https://example.invalid/opened\nhttps://example.invalid/news\n";
    gui::eventually([&] { return read_file(opened) == expected_opened; });
    EXPECT_EQ(read_file(opened), expected_opened);
    EXPECT_EQ(driver.url(), "vx://localhost/auth");

    // Hidden on close, shown again by the tray, its menu and a second start.
    ASSERT_EQ(
        driver.execute_async(R"JS(const done = arguments[arguments.length - 1]; window.__vis = [];
        window.__VX_IPC__.listen("launcher://visibility", (e) => window.__vis.push(e.payload)).then(() => done(true));)JS"),
        true);
    ASSERT_TRUE(driver.invoke("window:close").ok);
    ASSERT_TRUE(wait_visibility(driver, {"hidden"})) << to_compact(visibility_log(driver));
    EXPECT_TRUE(driver.wait_for("return document.visibilityState === 'hidden';"));

    auto item = watcher.wait_for_registration();
    ASSERT_TRUE(item) << "the tray never registered";
    EXPECT_TRUE(item->menu_ready) << "the item registered before its menu was exported";
    EXPECT_EQ(watcher.item_property(*item, "ItemIsMenu"), false);
    auto tooltip = watcher.item_property(*item, "ToolTip");
    EXPECT_EQ(tooltip[2], "Vexmoor Launcher");
    auto pixmaps = watcher.item_property(*item, "IconPixmap");
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_EQ(pixmaps[0][0], 32);
    EXPECT_EQ(pixmaps[0][2].size(), 4096u);
    watcher.activate(*item);
    ASSERT_TRUE(wait_visibility(driver, {"hidden", "shown"})) << to_compact(visibility_log(driver));
    EXPECT_TRUE(driver.wait_for("return document.visibilityState === 'visible';"));
    EXPECT_TRUE(driver.wait_for(kRootRendered)) << "the page keeps its contents";

    auto menu = watcher.menu(*item);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].second, "Open Vexmoor Launcher");
    EXPECT_EQ(menu[1].second, "separator");
    EXPECT_EQ(menu[2].second, "Quit");
    ASSERT_TRUE(driver.invoke("window:close").ok);
    ASSERT_TRUE(wait_visibility(driver, {"hidden", "shown", "hidden"}));
    watcher.click_menu(*item, menu[0].first);
    ASSERT_TRUE(wait_visibility(driver, {"hidden", "shown", "hidden", "shown"}));

    // A second start hands over and exits 0 without touching the log or the store. The running
    // launcher's own update check writes into the log: the folder is compared once it is done.
    ASSERT_TRUE(driver.invoke("window:minimize").ok);
    ASSERT_TRUE(driver.invoke("window:close").ok);
    ASSERT_TRUE(wait_visibility(driver, {"hidden", "shown", "hidden", "shown", "hidden"}));
    ASSERT_TRUE(driver.wait_for(kUpdateCheckSettled))
        << to_compact(driver.execute("return window.__calls;"));
    // The check asked the test's own feed, which has no update.
    EXPECT_GE(env.update_feed().request_count(vx::testing::kFeedPath), 1u);
    EXPECT_EQ(read_file(env.log_file()).find("Update check failed"), std::string::npos)
        << read_file(env.log_file());
    auto before = folder_snapshot(env.data_dir());
    gui::Child second({VX_LAUNCHER_PATH, "--some", "argument"}, env.environment());
    EXPECT_EQ(second.wait(), 0);
    ASSERT_TRUE(wait_visibility(driver, {"hidden", "shown", "hidden", "shown", "hidden", "shown"}));
    EXPECT_TRUE(driver.wait_for("return document.visibilityState === 'visible';"));
    EXPECT_EQ(driver.invoke("window:is_minimized").value, false);
    EXPECT_EQ(folder_snapshot(env.data_dir()), before);

    // Ending the automation session ends the launcher.
    driver.end_session();
    EXPECT_TRUE(gui::wait_gone(item->pid()));
}

TEST_F(LauncherGui, TrayRegistersWithALaterHostAndQuitEndsWithCodeZero) {
    gui::LauncherEnv env;
    // Command-line arguments have no effect.
    gui::Child launcher({VX_LAUNCHER_PATH, "--unknown-option", "x"}, env.environment());
    // The tray host appears after the launcher's tray item; the item's menu is there as soon as
    // the item is.
    auto seen = gui::wait_for_tray_item(launcher.pid());
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.menu_ready) << "the item was on the bus before its menu";
    gui::TrayWatcher watcher;
    auto item = watcher.wait_for_registration(launcher.pid());
    ASSERT_TRUE(item) << "the tray never registered";
    EXPECT_TRUE(item->menu_ready);
    auto menu = watcher.menu(*item);
    ASSERT_EQ(menu.size(), 3u);
    watcher.click_menu(*item, menu[2].first);
    EXPECT_EQ(launcher.wait(), 0);
}

TEST(LauncherStart, WithoutADisplayItEndsWithCode101AndSaysWhy) {
    gui::LauncherEnv env;
    auto vars = env.environment();
    std::erase_if(vars, [](const std::string &v) {
        return v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=");
    });
    auto output = env.root() / "output.txt";
    gui::Child launcher({VX_LAUNCHER_PATH}, vars, output);
    EXPECT_EQ(launcher.wait(), 101);
    EXPECT_NE(
        read_file(output).find("error while running the application: cannot open the display"),
        std::string::npos)
        << read_file(output);
}

namespace {

// Posts raw message texts the way the page's bridge does, through the private world's DOM event,
// and collects every reply per call (each must come exactly once). The texts come as recipes
// (gui::json_recipe) that the page makes into texts one at a time. Once every call has its first
// reply (or the limit, arguments[1] ms, has passed), one more call goes the same way and is
// answered after any second reply the launcher sent meanwhile.
std::string post_raw_script() {
    return "const fromRecipe = " + std::string(gui::kFromRecipe) + ";" + R"JS(
    const done = arguments[arguments.length - 1];
    const [recipes, limitMs] = arguments;
    const replies = recipes.map(() => []);
    const post = (id, text) =>
      document.dispatchEvent(new CustomEvent("__vx_ipc_call__", { detail: id + ":" + text }));
    const onReply = (e) => {
      if (typeof e.detail !== "string") return;
      const sep = e.detail.indexOf(":");
      if (e.detail.startsWith("t")) replies[Number(e.detail.slice(1, sep))].push(e.detail.slice(sep + 1));
      if (!e.detail.startsWith("last:")) return;
      document.removeEventListener("__vx_ipc_reply__", onReply);
      done(replies.map((r) => ({ count: r.length, first: r.length ? r[0].slice(0, 200) : "",
                                 size: r.length ? r[0].length : 0 })));
    };
    document.addEventListener("__vx_ipc_reply__", onReply);
    recipes.forEach((recipe, i) => post("t" + i, fromRecipe(recipe)));
    const started = Date.now();
    const check = () => {
      if (replies.every((r) => r.length > 0) || Date.now() - started > limitMs)
        post("last", JSON.stringify({ cmd: "app:version", args: {} }));
      else setTimeout(check, 20);
    };
    check();)JS";
}

// Recipes of raw message texts for post_raw_script().
Json raw_recipes(const std::vector<std::string> &texts) {
    Json recipes = Json::array();
    for (const auto &text : texts)
        recipes.push_back(gui::json_recipe(Json(text)));
    return recipes;
}

// The limit of the replies' arrival inside the page, below the driver's limit of the script.
constexpr auto kRepliesLimitMs = (gui::kWaitLimit - 5s).count();

} // namespace

TEST_F(LauncherGui, HostileInputFromThePageGetsOneReplyEachAndTheLauncherKeepsRunning) {
    gui::LauncherEnv env;
    gui::WebDriver driver(env);
    driver.start_session();
    ASSERT_TRUE(driver.wait_for(kRootRendered)) << "the page did not render";

    // Neither the page's world nor a frame inside the page can reach the message handler; an
    // iframe that writes "top" and our origin into its message gets no answer.
    auto frames = driver.execute_async(R"JS(const done = arguments[arguments.length - 1];
        const has = (w) => typeof (w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.vx);
        const f = document.createElement("iframe"); document.body.appendChild(f);
        const handler = f.contentWindow.webkit && f.contentWindow.webkit.messageHandlers &&
                        f.contentWindow.webkit.messageHandlers.vx;
        const result = { page: has(window), frame: has(f.contentWindow), answered: null };
        if (!handler) { done(result); }
        else handler.postMessage(JSON.stringify({ cmd: "app:version", args: {}, top: true,
                                                  origin: location.origin }))
          .then((r) => done({ ...result, answered: r }), (e) => done({ ...result, answered: String(e) }));)JS");
    EXPECT_EQ(frames["page"], "undefined");
    EXPECT_EQ(frames["frame"], "undefined");
    EXPECT_EQ(frames["answered"], nullptr) << "a frame inside the page was answered";

    // Fields of the wrong type, NUL in paths, links and the log folder.
    auto data = env.data_dir();
    std::filesystem::create_directories(env.root() / "outside");
    std::filesystem::create_directories(data);
    std::filesystem::create_symlink(env.root() / "outside/written.txt", data / "dangling");
    auto raw = driver.execute_async(
        post_raw_script(),
        Json::array(
            {raw_recipes(
                 {R"({"cmd":"app:version","args":{},"top":"yes","origin":5})",
                  R"({"cmd":"read_options_cfg","args":{"installPath":"/etc/passwd\u0000"}})"}),
             kRepliesLimitMs}));
    EXPECT_EQ(raw[0]["first"], R"({"ok":true,"value":"0.2.4"})");
    EXPECT_EQ(
        raw[1]["first"],
        R"({"ok":false,"error":"invalid args `installPath` for command `read_options_cfg`: )"
        R"(invalid value: string \"/etc/passwd\\u0000\", expected a path without NUL characters"})");
    using namespace std::string_literals;
    auto escape =
        (env.root() / "escaped.txt").string() + "\0/../"s + data.filename().string() + "/x.txt";
    for (const auto &path : {escape, (data / "dangling").string()}) {
        auto w = driver.invoke("fs:write_file", {{"path", path}, {"data", "x"}});
        EXPECT_FALSE(w.ok) << path;
        EXPECT_TRUE(w.value.get<std::string>().starts_with("forbidden path: ")) << w.value;
    }
    auto opened = driver.invoke("shell:open", {{"path", "https://example.invalid/\0file:///etc"s}});
    EXPECT_FALSE(opened.ok);
    EXPECT_TRUE(opened.value.get<std::string>().starts_with("Not allowed to open")) << opened.value;
    EXPECT_FALSE(std::filesystem::exists(env.root() / "escaped.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(env.root() / "outside"));
    auto log = env.log_file();
    ASSERT_TRUE(driver.invoke("log:write", {{"message", "[gui-test] a line\r\n[forged]"}}).ok);
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_TRUE(driver.invoke("fs:read_file", {{"path", log.string()}}).ok);
    for (const char *op : {"fs:write_file", "fs:create", "fs:remove"})
        EXPECT_FALSE(driver.invoke(op, {{"path", log.string()}, {"data", "x"}}).ok) << op;
    EXPECT_FALSE(driver.invoke("fs:remove", {{"path", data.string()}, {"recursive", true}}).ok);
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_NE(read_file(log).find("[webview][INFO] [gui-test] a line\\r\\n[forged]\n"),
              std::string::npos)
        << read_file(log);

    // A seeded run of hostile messages through the real window, texts of up to 10 MB among them,
    // which the page makes from their recipes: a few at a time, so that each batch stays well
    // within the automation's time limit.
    vx::testing::MalformedInput input(4242);
    for (int batch = 0; batch < 15; ++batch) {
        std::vector<std::string> texts;
        for (int i = 0; i < 10; ++i)
            texts.push_back(input.bridge_message(true));
        auto replies = driver.execute_async(post_raw_script(),
                                            Json::array({raw_recipes(texts), kRepliesLimitMs}));
        ASSERT_EQ(replies.size(), texts.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i]["count"], 1) << texts[i].substr(0, 120);
            // No reply echoes a value back whole.
            EXPECT_LT(replies[i]["size"], 64 * 1024) << replies[i]["first"];
        }
    }

    // Still running, and no lock was poisoned.
    EXPECT_EQ(driver.invoke("app:version").value, "0.2.4");
    EXPECT_TRUE(driver.invoke("set_channel", {{"channel", "TC"}}).ok);
    EXPECT_TRUE(driver.invoke("dismiss_update", {{"version", "1.0.0"}}).ok);
    auto state = driver.invoke("get_local_state");
    ASSERT_TRUE(state.ok);
    EXPECT_EQ(state.value["selectedChannel"], "TC");
    driver.end_session();
}

namespace {

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(LauncherGui, LongAddressesLinksAndMessagesLeaveTheLauncherRunning) {
    gui::LauncherEnv env;
    auto opened = install_url_recorder(env);
    gui::WebDriver driver(env);
    driver.start_session();
    ASSERT_TRUE(driver.wait_for(kRootRendered)) << "the page did not render";
    vx::testing::MalformedInput input(99);

    // shell:open with addresses of 60,000 characters to 1 MB: a refusal quotes a short prefix;
    // an allowed one goes to the system's handler (which cannot take one too long for a single
    // argument of a process, and says so).
    const vx::testing::MalformedInput::Address sixty_thousand{
        "https://example.invalid/" + std::string(60000 - 24, 'a'), true};
    std::vector<std::string> expected_opened;
    for (int i = 0; i < 12; ++i) {
        auto address = i == 0 ? sixty_thousand : input.long_address();
        auto r = driver.invoke("shell:open", {{"path", address.text}});
        ASSERT_TRUE(r.value.is_string() || r.ok) << to_compact(r.value).substr(0, 200);
        if (!address.allowed) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.value, "Not allowed to open " + text::excerpt(address.text) +
                                   ": only mailto:, tel:, http:// and https:// addresses can be "
                                   "opened");
        } else if (r.ok) {
            expected_opened.push_back(address.text);
        } else {
            auto error = r.value.get<std::string>();
            EXPECT_FALSE(error.starts_with("Not allowed")) << error.substr(0, 200);
            EXPECT_LT(error.size(), 1000u) << error.substr(0, 200);
        }
    }
    EXPECT_FALSE(expected_opened.empty()) << "no long address reached the system's handler";
    std::sort(expected_opened.begin(), expected_opened.end());
    EXPECT_TRUE(gui::eventually(
        [&] { return lines_of(read_file(opened)).size() >= expected_opened.size(); }));
    EXPECT_EQ(lines_of(read_file(opened)), expected_opened);

    // Clicked "_blank" links with targets as long: nothing opens in the window, and the web
    // addresses short enough for one argument reach the handler.
    std::filesystem::remove(opened);
    driver.execute(R"JS(const a = document.createElement("a"); a.id = "long"; a.target = "_blank";
        a.textContent = "long link"; a.style.cssText = "position:fixed;top:0;left:0;z-index:99999";
        document.body.appendChild(a);)JS");
    std::vector<std::string> reachable;
    for (int i = 0; i < 8; ++i) {
        auto address = i == 0 ? sixty_thousand : input.long_address();
        driver.execute("document.getElementById('long').href = arguments[0];",
                       Json::array({address.text}));
        driver.click(driver.find_element("#long"));
        if (address.text.starts_with("https://example.invalid/") && address.text.size() < 120000)
            reachable.push_back(address.text);
    }
    EXPECT_EQ(driver.invoke("app:version").value, "0.2.4") << "the launcher stopped answering";
    EXPECT_TRUE(driver.url().starts_with("vx://localhost/"));
    ASSERT_FALSE(reachable.empty()) << "no link short enough to reach the handler";
    EXPECT_TRUE(gui::eventually([&] {
        auto got = lines_of(read_file(opened));
        return std::all_of(reachable.begin(), reachable.end(), [&](const std::string &a) {
            return std::binary_search(got.begin(), got.end(), a);
        });
    }));
    for (const auto &line : lines_of(read_file(opened)))
        EXPECT_TRUE(line.starts_with("http")) << line.substr(0, 80);

    // A message over the bridge's limit is refused whole, whether its length in characters
    // (9 MiB of ASCII) or only its UTF-8 size (three-byte characters, 9 MB) passes the limit.
    const std::string refusal = "invalid bridge message: longer than 8388608 bytes";
    std::string euros;
    for (int i = 0; i < 3000000; ++i)
        euros += "\xE2\x82\xAC";
    for (const auto &message : {std::string(9 * 1024 * 1024, 'm'), euros}) {
        auto r = driver.invoke("log:write", {{"message", message}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, refusal);
    }
    // Below the limit the line is written, cut so that the log file keeps its size rule. The
    // launcher writes lines of its own beside it (its update check, ...): the test's line is
    // found by what it holds.
    ASSERT_TRUE(
        driver.invoke("log:write", {{"message", "[gui-test] " + std::string(7000000, 'l')}}).ok);
    auto log = read_file(env.log_file());
    EXPECT_LE(log.size(), vx::log::kMaxLogFileBytes);
    auto at = log.find("[webview][INFO] [gui-test] llll");
    ASSERT_NE(at, std::string::npos) << "the line was not written";
    auto start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    auto end = log.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the line has no end";
    auto line = log.substr(start, end + 1 - start);
    EXPECT_EQ(line.size(), vx::log::kMaxLogLineBytes + 1) << line.substr(0, 80);
    EXPECT_TRUE(line.ends_with("l\xE2\x80\xA6\n"));

    EXPECT_EQ(driver.invoke("app:version").value, "0.2.4");
    driver.end_session();
}

// The web engine keeps the JavaScript context its messages arrive in only while the page keeps
// sending: about ten seconds after the last message it drops it and makes a new one for the next.
// Replies that come later than that, with new calls made around them, again and again over
// several minutes, leave the launcher running and each call answered once.
TEST_F(LauncherGui, RepliesLongAfterThePageWentQuietLeaveTheLauncherRunning) {
    gui::LauncherEnv env;
    gui::WebDriver driver(env);
    driver.start_session();
    ASSERT_TRUE(driver.wait_for(kRootRendered)) << "the page did not render";

    // Each round sends four calls at once that are answered 12 to 18 s later, with nothing sent
    // in between; once all are answered, a burst of quick calls.
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        driver.execute(R"JS(
            window.__late = { answered: 0, wrong: [], quick: 0 };
            for (const ms of [12000, 14000, 16000, 18000]) {
              window.__VX_IPC__.invoke("test:reply_after", { ms, reply: "after " + ms }).then(
                (value) => {
                  if (value !== "after " + ms) window.__late.wrong.push(String(value));
                  if (++window.__late.answered < 4) return;
                  for (let i = 0; i < 20; i++)
                    window.__VX_IPC__.invoke("app:version").then(() => window.__late.quick++);
                },
                (error) => window.__late.wrong.push("rejected: " + String(error)));
            })JS");
        ASSERT_TRUE(driver.wait_for("return window.__late.answered + window.__late.wrong.length "
                                    "=== 4 && window.__late.quick === 20;"))
            << "round " << round << ": the late answers did not all come (did the launcher end?)";
        EXPECT_EQ(driver.execute("return window.__late.wrong;"), Json::array()) << round;
    }
    EXPECT_EQ(driver.invoke("app:version").value, "0.2.4");
    driver.end_session();
}
