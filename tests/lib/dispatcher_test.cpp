// The command table and dispatcher: names, argument reading by kind, replies and threading.
#include "commands/registration.h"
#include "commands/updater/updater_state.h"
#include "lib/dispatch/command_table.h"
#include "lib/dispatch/dispatcher.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

using vx::Json;
using vx::testing::TestApp;
namespace vt = vx::testing;
namespace dispatch = vx::dispatch;

// Checks the command table as it is declared and the calls that go through it. A call names a
// command and carries JSON arguments and a responder; the dispatcher looks up the name, reads the
// arguments in their declared order, then runs the body at once or on a worker and hands the reply
// to the responder. Tests that need a certain behaviour swap a command's body in the app's
// registry before calling it. Some call through invoke, which returns the reply, and others build
// the invocation themselves to see when and on which thread the reply comes.
TEST(CommandTable, HoldsFiftyNineUniqueCommandsAndOneRunsAtOnce) {
    auto registry = vx::commands::make_command_registry();
    auto table = registry.specs();
    EXPECT_EQ(table.size(), 59u);
    std::set<std::string_view> names;
    for (const auto* spec : table) names.insert(spec->name);
    EXPECT_EQ(names.size(), 59u);
    for (const auto* spec : table)
        EXPECT_EQ(spec->runs == dispatch::Runs::AtOnce, spec->name == "dismiss_update") << spec->name;
}

// The page checks its command functions against `web/src/framework/commands/commands.json`; this
// keeps that file the launcher's own table. VX_WRITE_COMMAND_TABLE=1 rewrites it.
TEST(CommandTable, IsThePagesCopy) {
    auto described = vx::commands::make_command_registry().describe();
    // Three steps up from this source file: out of lib, out of tests, to the root that holds web.
    auto file = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "web" /
                "src" / "framework" / "commands" / "commands.json";
    auto text = vx::to_pretty(described) + "\n";
    // The stream is a temporary and closes at the end of this statement, so the read below sees
    // the whole new text and a rewriting run passes.
    if (std::getenv("VX_WRITE_COMMAND_TABLE") != nullptr) std::ofstream(file) << text;
    std::ifstream in(file);
    // A file that cannot be opened gives an empty text, which fails the comparison below.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, text) << file << " is not the launcher's table: run vx_tests with "
                          << "VX_WRITE_COMMAND_TABLE=1 --gtest_filter=CommandTable.IsThePagesCopy, "
                          << "then bring the page's functions in line (npm test)";
}

// Each command is declared once, with its body; a JSON reply says its shape.
TEST(CommandTable, DeclarationsAreCheckedAsTheyAreMade) {
    dispatch::CommandRegistry registry;
    // The reply's shape comes from what the body returns: a string is described as text.
    registry.add(dispatch::command("echo", dispatch::text("word")),
                 [](vx::AppHandle&, const std::string& word) { return word; });
    // A name can be declared only once, even with another signature.
    EXPECT_THROW(registry.add(dispatch::command("echo"), [](vx::AppHandle&) { return true; }),
                 std::logic_error);
    // A body that returns bare JSON tells nothing about its shape, so the declaration must say it.
    // This one doesn't and is refused.
    EXPECT_THROW(registry.add(dispatch::command("raw"), [](vx::AppHandle&) { return Json(1); }),
                 std::logic_error);
    // A body can be replaced only for a command that has been declared.
    EXPECT_THROW(registry.set_body("no_such_command", {}), std::logic_error);
    EXPECT_EQ(registry.find("echo")->spec.reply, Json("text"));
    // The refused declaration has left nothing behind.
    EXPECT_EQ(registry.find("raw"), nullptr);

    registry.add_event(vx::Event<std::string>{"echo:said"});
    // The name alone decides: a different payload type does not make it another event.
    EXPECT_THROW(registry.add_event(vx::Event<void>{"echo:said"}), std::logic_error);
    EXPECT_TRUE(registry.has_event("echo:said"));
    EXPECT_FALSE(registry.has_event("echo:Said"));
}

// The events as the page is told of them: names of an area and a name in lower case joined by a
// colon (and the window's visibility), each once; payloads are objects but for two.
TEST(CommandTable, ListsEachEventOnceWithItsPayload) {
    auto table = vx::commands::make_command_registry().describe();
    // Matches game:crashed, or a name with hyphens after the colon, but no capitals, digits or
    // slashes.
    const std::regex area_and_name("[a-z]+:[a-z]+(-[a-z]+)*");
    std::set<std::string> names;
    for (const auto& event : table["events"]) {
        auto name = event["name"].get<std::string>();
        // The insert answers false for a name already seen, so this is the check for duplicates.
        EXPECT_TRUE(names.insert(name).second) << name;
        const Json& payload = event["payload"];
        // The one name the pattern does not fit. Its payload is one of two words, not an object.
        if (name == "launcher://visibility") {
            EXPECT_EQ(payload, (Json{{"oneOf", {"hidden", "shown"}}}));
        } else if (name == "update:ready") {
            EXPECT_TRUE(std::regex_match(name, area_and_name));
            // An event without a payload is described by the text null, not by a JSON null.
            EXPECT_EQ(payload, Json("null"));
        } else {
            EXPECT_TRUE(std::regex_match(name, area_and_name)) << name;
            ASSERT_TRUE(payload.is_object() && payload.contains("record")) << name;
            // The payload only names its record, so that name must lead to an entry in the same
            // description.
            EXPECT_TRUE(table["records"].contains(payload["record"])) << name;
        }
    }
    // A new event has to be counted here as well.
    EXPECT_EQ(names.size(), 16u);
}

TEST(Dispatcher, UnknownAndCaseVariantNamesAreLeftToTheFramework) {
    TestApp t;
    for (std::string name : {"no_such_command", "Start_Patch", "START_PATCH", "dismiss_Update"}) {
        bool called = false;
        dispatch::Invocation inv{name, Json::object(), false, [&](dispatch::Reply) { called = true; }};
        // False means that the dispatcher has not taken the call, so it must not use the responder
        // either; whoever called still has to answer.
        EXPECT_FALSE(dispatch::dispatch_command(t.app(), t.registry(), inv)) << name;
        EXPECT_FALSE(called);
    }
}

TEST(Dispatcher, MissingKeysAreNamedInReadingOrder) {
    TestApp t;
    // Reading stops at the first key that is missing. Here channel is given, so installPath is
    // named; with no keys at all it is channel, the first one declared.
    EXPECT_EQ(error_text(t.invoke("start_patch", {{"channel", "LIVE"}})),
              "invalid args `installPath` for command `start_patch`: command start_patch missing "
              "required key installPath");
    EXPECT_EQ(error_text(t.invoke("start_patch", Json::object())),
              "invalid args `channel` for command `start_patch`: command start_patch missing "
              "required key channel");
}

TEST(Dispatcher, RefusesWrongTypesAndOutOfRangeValues) {
    TestApp t;
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // Everything but the port would be accepted. 70000 is above 65535, the largest u16, so
    // loginPort is the argument named.
    Json launch = {{"channel", "LIVE"}, {"installPath", "/x"}, {"args", Json::array()},
                   {"safeMode", false}, {"loginHost", "h"}, {"loginPort", 70000}};
    // A value of the wrong kind is called an invalid type, and a whole number outside the range an
    // invalid value. For a list the refused item is quoted, not the list: 1 in the files case.
    // 4294967296 is 2^32, one more than a u32 can hold.
    std::vector<Case> cases = {
        {"launch_game", launch,
         "invalid args `loginPort` for command `launch_game`: invalid value: integer `70000`, expected u16"},
        {"save_session_duration_preference", {{"days", -1}},
         "invalid args `days` for command `save_session_duration_preference`: invalid value: integer "
         "`-1`, expected u32"},
        {"save_session_duration_preference", {{"days", 2.5}},
         "invalid args `days` for command `save_session_duration_preference`: invalid type: floating "
         "point `2.5`, expected u32"},
        {"set_channel", {{"channel", nullptr}},
         "invalid args `channel` for command `set_channel`: invalid type: null, expected a string"},
        {"set_channel", {{"channel", 5}},
         "invalid args `channel` for command `set_channel`: invalid type: integer `5`, expected a string"},
        {"check_disk_space", {{"path", "/"}, {"requiredBytes", -5}},
         "invalid args `requiredBytes` for command `check_disk_space`: invalid value: integer `-5`, "
         "expected u64"},
        {"delete_install_files", {{"installPath", "/"}, {"files", Json::array({"a", 1})}},
         "invalid args `files` for command `delete_install_files`: invalid type: integer `1`, expected "
         "a string"},
        {"dismiss_update", {{"version", true}},
         "invalid args `version` for command `dismiss_update`: invalid type: boolean `true`, expected "
         "a string"},
        {"force_kill_game", {{"pid", 4294967296}},
         "invalid args `pid` for command `force_kill_game`: invalid value: integer `4294967296`, "
         "expected u32"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(t.invoke(c.command, c.args)), c.expected) << c.command;
}

TEST(Dispatcher, PathArgumentsHoldingANulAreRefusedBeforeTheBodyRuns) {
    TestApp t;
    bool ran = false;
    // The body is replaced by one that leaves a mark, so that a refusal made too late would show.
    t.registry().set_body("read_options_cfg", [&](dispatch::CommandContext&) {
        ran = true;
        return dispatch::CommandResult(Json(nullptr));
    });
    using namespace std::string_literals;
    // The s suffix keeps the NUL in the string; a plain literal would end at passwd and be a valid
    // path.
    EXPECT_EQ(error_text(t.invoke("read_options_cfg", {{"installPath", "/etc/passwd\0"s}})),
              "invalid args `installPath` for command `read_options_cfg`: invalid value: string "
              "\"/etc/passwd\\u0000\", expected a path without NUL characters");
    EXPECT_FALSE(ran);
    // Every argument that names a file or folder is read as a path.
    for (const auto* spec : t.registry().specs()) {
        for (const auto& arg : spec->args) {
            if (arg.key == "installPath" || arg.key == "path" || arg.key == "outputPath") {
                // Holds for commands added later too, since the table itself is searched: a path
                // declared as plain text would miss the NUL check.
                EXPECT_EQ(arg.kind, dispatch::ArgKind::Path) << spec->name << " " << arg.key;
            }
        }
    }
    // A text that is no path keeps its NUL.
    t.registry().set_body("set_channel", [](dispatch::CommandContext& ctx) {
        // Answers with the length the body received, so a text cut at the NUL would give 1 instead
        // of 3.
        return dispatch::CommandResult(Json(ctx.args["channel"].get<std::string>().size()));
    });
    EXPECT_EQ(t.invoke("set_channel", {{"channel", "a\0b"s}}).json, "3");
}

// A refusal quotes the first 64 characters of a value, however long the value is.
TEST(Dispatcher, RefusalsQuoteOnlyAShortPrefixOfAHugeValue) {
    TestApp t;
    using namespace std::string_literals;
    const std::string huge(4 * 1024 * 1024, 'x');
    // Used after one leading character, which makes 64 in all: 1 + 63. The channel case starts
    // with three characters, so it has 61 more. The mark of the cut comes on top.
    const std::string cut = std::string(63, 'x') + "\xE2\x80\xA6";
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // The port is a huge string here, so it is refused for its type and the text itself is quoted.
    Json launch = {{"channel", "LIVE"}, {"installPath", "/x"}, {"args", Json::array()},
                   {"safeMode", false}, {"loginHost", "h"},    {"loginPort", "x" + huge}};
    // The last two refusals come from the command bodies, not from argument reading, and have to
    // cut the value just the same.
    const Case cases[] = {
        {"launch_game", launch,
         "invalid args `loginPort` for command `launch_game`: invalid type: string \"x" + cut +
             "\", expected u16"},
        {"read_options_cfg",
         {{"installPath", "/" + huge + "\0"s}},
         "invalid args `installPath` for command `read_options_cfg`: invalid value: string \"/" +
             cut + "\", expected a path without NUL characters"},
        {"get_patch_session",
         {{"channel", "../" + huge}},
         "Invalid channel name: ../" + std::string(61, 'x') + "\xE2\x80\xA6"},
        {"write_qol_ini",
         {{"installPath", "/nonexistent"}, {"key", "k" + huge}, {"value", 1}},
         "Unknown QoL key: k" + cut},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_text(t.invoke(c.command, c.args)), c.expected) << c.command;
}

TEST(Dispatcher, ArgumentsNestedTooDeeplyAreRefused) {
    TestApp t;
    Json deep = Json::array();
    // Each round wraps the value in one more array, which takes it far past the limit of 128.
    for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
    EXPECT_EQ(error_text(t.invoke("save_game_settings", {{"settings", std::move(deep)}})),
              "invalid args `settings` for command `save_game_settings`: recursion limit exceeded: "
              "more than 128 nested arrays or objects");
}

TEST(Dispatcher, BytesPayloadIsRefusedForTheFirstKey) {
    TestApp t;
    std::promise<dispatch::Reply> got;
    // The third field says that the call came with a bytes payload. There are no keys to read
    // then, so the first declared one is named.
    dispatch::Invocation inv{"set_channel", Json(), true, [&](dispatch::Reply r) { got.set_value(r); }};
    // True although the call is refused: the name is known, so the dispatcher takes the call and
    // the error comes through the responder.
    ASSERT_TRUE(dispatch::dispatch_command(t.app(), t.registry(), inv));
    EXPECT_EQ(error_text(got.get_future().get()),
              "invalid args `channel` for command `set_channel`: command set_channel expected a value "
              "for key channel but the IPC call used a bytes payload");
}

TEST(Dispatcher, OptionalArgumentsMayBeMissingOrNullAndExtraKeysAreIgnored) {
    TestApp t;
    auto days = [&] {
        // A key that is absent and one that holds null both read as null here.
        return Json::parse(t.invoke("get_local_state").json).value("preferredSessionDays", Json());
    };
    EXPECT_TRUE(t.invoke("save_session_duration_preference", {{"days", 30}}).ok);
    EXPECT_EQ(days(), Json(30));
    // Leaving the key out is not the same as leaving the setting alone: the 30 stored before is
    // cleared.
    EXPECT_TRUE(t.invoke("save_session_duration_preference", Json::object()).ok);
    EXPECT_EQ(days(), Json(nullptr));
    // A value is stored again first, or the null sent next would have nothing to clear.
    EXPECT_TRUE(t.invoke("save_session_duration_preference", {{"days", 7}}).ok);
    EXPECT_TRUE(t.invoke("save_session_duration_preference", {{"days", nullptr}, {"extra", 1}}).ok);
    EXPECT_EQ(days(), Json(nullptr));
}

TEST(Dispatcher, DismissUpdateAnswersBeforeDispatchReturnsOthersLaterFromAWorker) {
    TestApp t;
    std::thread::id caller = std::this_thread::get_id();
    std::thread::id replied_on;
    bool replied = false;
    dispatch::Invocation now{"dismiss_update", {{"version", "1.2.3"}}, false, [&](dispatch::Reply r) {
                                 replied = true;
                                 replied_on = std::this_thread::get_id();
                                 EXPECT_EQ(r.json, "null");
                             }};
    ASSERT_TRUE(dispatch::dispatch_command(t.app(), t.registry(), now));
    // Checked without any waiting, because the reply must have come before the dispatch returned.
    EXPECT_TRUE(replied);
    EXPECT_EQ(replied_on, caller);

    std::promise<std::thread::id> worker;
    std::atomic<bool> release{false};
    // The body is held until the test lets it go, so the look at the future below cannot lose a
    // race against a quick worker.
    t.registry().set_body("get_local_state", [&](dispatch::CommandContext&) {
        while (!release.load()) std::this_thread::yield();
        return dispatch::CommandResult(Json(nullptr));
    });
    dispatch::Invocation later{"get_local_state", Json::object(), false,
                               [&](dispatch::Reply) { worker.set_value(std::this_thread::get_id()); }};
    auto future = worker.get_future();
    ASSERT_TRUE(dispatch::dispatch_command(t.app(), t.registry(), later));
    // A wait of zero only looks: the dispatch has returned and there is no reply yet.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release = true;
    EXPECT_NE(future.get(), caller);
}

TEST(Dispatcher, LongRunsFillingTheirPoolDoNotDelayAShortCommand) {
    // These four stand before the app, so they outlive the workers that use them.
    std::mutex m;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
    TestApp t;
    t.registry().set_body("start_patch", [&](dispatch::CommandContext &) {
        std::unique_lock lock(m);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return dispatch::CommandResult(Json(nullptr));
    });
    t.registry().set_body("pause_patch", [](dispatch::CommandContext &) {
        return dispatch::CommandResult(Json("paused"));
    });
    const int bound = static_cast<int>(vx::TaskLimits{}.long_runs);
    std::vector<std::future<dispatch::Reply>> slow;
    // Each invoke blocks until its reply, so every call needs a thread of its own. Twice the bound
    // leaves half of them queued behind the held ones.
    for (int i = 0; i < 2 * bound; ++i)
        slow.push_back(std::async(std::launch::async, [&] {
            return t.invoke("start_patch", {{"channel", "LIVE"}, {"installPath", "/x"}});
        }));
    {
        std::unique_lock lock(m);
        // Waits until the pool is full; a short command sent sooner might find a free worker and
        // prove nothing.
        EXPECT_TRUE(
            changed.wait_for(lock, vt::kWaitLimit, [&] { return started == bound; }));
    }
    // Would not come back if short commands shared the workers of the long runs, as those are held
    // until release is set further down.
    auto fast = t.invoke("pause_patch");
    EXPECT_EQ(fast.json, "\"paused\"");
    {
        std::lock_guard lock(m);
        EXPECT_EQ(started, bound) << "the rest wait in the queue";
        // The flag stays set, so the queued runs pass straight through when their turn comes.
        release = true;
        changed.notify_all();
    }
    for (auto& f : slow) EXPECT_TRUE(f.get().ok);
    // Read without the lock, since every run has replied by now.
    EXPECT_EQ(started, 2 * bound);
}

// Replies counted as they come, from any worker.
struct ReplyCounter {
    // Guards the two counts, which replies change from several workers at once.
    std::mutex m;
    std::condition_variable changed;
    int replies = 0;
    int errors = 0;

    dispatch::Responder responder() {
        // The responder keeps a pointer to this counter, so the counter must outlive every call
        // that is still open.
        return [this](dispatch::Reply reply) {
            std::lock_guard lock(m);
            ++replies;
            // Errors are counted among the replies as well, so errors can equal replies but not
            // exceed them.
            errors += reply.ok ? 0 : 1;
            changed.notify_all();
        };
    }
    bool wait_for(int n) {
        std::unique_lock lock(m);
        // Asks for exactly n: a count that has already gone past it does not pass, so an extra
        // reply seen by then fails the wait. False after 60 s.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return replies == n; });
    }
};

TEST(Dispatcher, ThousandsOfCallsToASilentServerQueueOnBoundedThreadsAndAllGetTheirReply) {
    // Made before the app, so it is still there for the last reply.
    ReplyCounter counter;
    // Held in an optional so that the test can end the server while the app and its calls go on.
    std::optional<vt::UpdateServer> server(std::in_place);
    // Requests get no answer, so the calls that reach the server keep their workers and the others
    // pile up.
    server->on("/updater/manifest.json", vt::Reply::silent());
    vt::ScopedEnv base("UPDATER_API_URL", server->base_url());
    TestApp t;
    constexpr int kCalls = 3000;
    for (int i = 0; i < kCalls; ++i) {
        dispatch::Invocation call{"check_install_state_remote",
                                  {{"channel", "LIVE"}, {"installPath", t.root().string()}},
                                  false,
                                  counter.responder()};
        // Returns without waiting for the reply; otherwise the first call would hold up the loop.
        ASSERT_TRUE(dispatch::dispatch_command(t.app(), t.registry(), call));
    }
    vx::TaskLimits limits;
    // 3000 open calls need no more threads than the two pools allow together: what does not fit
    // waits in a queue.
    EXPECT_LE(t.app().runtime().command_threads(), limits.commands + limits.long_runs);
    EXPECT_TRUE(t.invoke("get_game_state").ok)
        << "a short command is answered while the calls wait";

    server.reset(); // the held requests fail, and so does every queued one
    ASSERT_TRUE(counter.wait_for(kCalls));
    // All of them fail, those that held a request and those that were still queued, and each one
    // says so.
    EXPECT_EQ(counter.errors, kCalls);
    EXPECT_LE(t.app().runtime().command_threads(), limits.commands + limits.long_runs);
}

TEST(Dispatcher, AThrowingBodyBecomesOneErrorReply) {
    TestApp t;
    // The return type is written out because the body only throws; without it the lambda would
    // return nothing and would not fit as a body.
    t.registry().set_body("get_game_state", [](dispatch::CommandContext&) -> dispatch::CommandResult {
        throw std::runtime_error("boom");
    });
    auto reply = t.invoke("get_game_state");
    // The text of the exception reaches the caller as part of the error.
    EXPECT_NE(error_text(reply).find("boom"), std::string::npos);
}


TEST(DismissUpdate, StoresTheVersionAndRefusesAPoisonedLock) {
    TestApp t;
    EXPECT_EQ(t.invoke("dismiss_update", {{"version", "0.3.0"}}).json, "null");
    auto& state = t.app().state<vx::commands::updater::UpdaterState>();
    // The first star opens what the lock gives back, which can also be a failure. Inside it is the
    // stored version, itself optional until one is dismissed.
    EXPECT_EQ(*state.dismissed_version.with([](auto& v) { return v; }), std::optional<std::string>("0.3.0"));
    // The command must answer with an error now, not with null as if the version had been stored.
    state.dismissed_version.poison();
    EXPECT_EQ(error_text(t.invoke("dismiss_update", {{"version", "0.3.1"}})),
              "Lock error: poisoned lock: another task failed inside");
}
