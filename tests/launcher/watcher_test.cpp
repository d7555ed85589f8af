// The watcher of a started client: how each kind of end is reported, in what order the table and
// the event change, and the client counts.
#include "launcher/watcher.h"

#include "tests/support/client_fixture.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/wait.h>

using namespace vx::testing;
using vx::launcher::GameStateSnapshot;

namespace {

std::vector<std::string> keys_of(const vx::Json &object) {
    std::vector<std::string> out;
    for (auto &[key, value] : object.items())
        out.push_back(key);
    return out;
}

} // namespace

using Watcher = ClientFixture;

TEST_F(Watcher, ANormalExitIsReportedAfterTheIdLeftTheProcessListAndKeepsAnEarlierCrash) {
    LogCapture logs;
    auto pid = start("wait-for release-{pid}");
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.last_crashed = true;
        s.last_exit_code = 7;
        s.last_crash_at = "2025-01-01T00:00:00Z";
    });
    release_client(install_, pid);

    auto exited = wait_payloads("game:exited", 1);
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(keys_of(exited[0]),
              (std::vector<std::string>{"pid", "exitCode", "duration", "clientCount"}));
    EXPECT_EQ(exited[0]["pid"], pid);
    EXPECT_EQ(exited[0]["exitCode"], 0);
    EXPECT_EQ(exited[0]["clientCount"], 0);
    EXPECT_GE(exited[0]["duration"].get<double>(), std::chrono::duration<double>(kPoll).count())
        << "the first liveness query comes one poll interval after the end";
    EXPECT_TRUE(test_.payloads("game:crashed").empty());

    auto state = table();
    EXPECT_TRUE(state.clients.empty());
    EXPECT_TRUE(state.last_crashed);
    EXPECT_EQ(state.last_exit_code, 7);
    EXPECT_EQ(state.last_crash_at, "2025-01-01T00:00:00Z");

    auto lines = lines_with(logs, kProcessTarget, "Game exited normally:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"(^INFO Game exited normally: PID=)" + std::to_string(pid) +
                             R"(, duration=\d+\.\ds, remaining_clients=0$)")))
        << lines[0];
}

TEST_F(Watcher, ANonZeroExitAndASignalAreCrashesRecordedBeforeTheEvent) {
    // Each event carries the table as it stood when the event was sent.
    std::mutex mutex;
    std::vector<std::pair<vx::Json, GameStateSnapshot>> seen;
    test_.app().set_emitter([&](std::string_view name, const vx::Json &payload) {
        if (name != "game:crashed")
            return true;
        std::lock_guard lock(mutex);
        seen.emplace_back(payload, table());
        return true;
    });
    LogCapture logs;
    struct Case {
        const char *steps;
        int code;
    };
    for (const auto &c : std::vector<Case>{{"exit 1", 1}, {"crash 11", 128 + SIGSEGV}}) {
        auto pid = start(c.steps);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !seen.empty();
        })) << c.steps;
        std::lock_guard lock(mutex);
        const auto &[payload, state] = seen.back();
        EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"pid", "exitCode", "signal",
                                                              "duration", "clientCount"}));
        EXPECT_EQ(payload["pid"], pid);
        EXPECT_EQ(payload["exitCode"], c.code) << c.steps;
        EXPECT_TRUE(payload["signal"].is_null());
        EXPECT_EQ(payload["clientCount"], 0);
        EXPECT_TRUE(state.clients.empty());
        EXPECT_TRUE(state.last_crashed);
        EXPECT_EQ(state.last_exit_code, c.code);
        ASSERT_TRUE(state.last_crash_at);
        EXPECT_TRUE(std::regex_match(*state.last_crash_at,
                                     std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
        EXPECT_EQ(lines_with(logs, kProcessTarget,
                             "WARN Game crashed: PID=" + std::to_string(pid) +
                                 ", exit_code=" + std::to_string(c.code) + ", duration=")
                      .size(),
                  1u);
        seen.clear();
    }
}

TEST_F(Watcher, TwoClientsAreCountedDownInTheOrderTheyEnd) {
    auto first = start("wait-for release-{pid}");
    auto second = start("wait-for release-{pid}");
    release_client(install_, second);
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], second);
    EXPECT_EQ(exited[0]["clientCount"], 1);
    ASSERT_EQ(table().clients.size(), 1u);
    EXPECT_EQ(table().clients[0].pid, first);

    release_client(install_, first);
    exited = wait_payloads("game:exited", 2);
    EXPECT_EQ(exited[1]["pid"], first);
    EXPECT_EQ(exited[1]["clientCount"], 0);
}

TEST_F(Watcher, AFailedWaitIsReportedAsACrashWithItsReason) {
    LogCapture logs;
    set_client_steps(install_, "exit 0");
    auto child = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(child);
    auto pid = child->pid();
    (void)game_state().snapshot.with([&](GameStateSnapshot &s) {
        s.clients.push_back({pid, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    // Someone else reaps the child first, so the watcher's own wait fails.
    ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, 0), static_cast<pid_t>(pid));

    vx::launcher::watch_game_process(test_.app(), std::move(*child), pid);
    auto crashed = test_.payloads("game:crashed");
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0]["exitCode"], -1);
    EXPECT_EQ(crashed[0]["signal"], "wait error: No child processes (os error 10)");
    EXPECT_EQ(crashed[0]["clientCount"], 0);
    auto state = table();
    EXPECT_TRUE(state.clients.empty());
    EXPECT_EQ(state.last_exit_code, -1);
    EXPECT_TRUE(state.last_crashed);
    EXPECT_EQ(logs.lines(kProcessTarget),
              (std::vector<std::string>{
                  "ERROR Failed to wait on game process: No child processes (os error 10)"}));
}

TEST_F(Watcher, WithoutAnIdTheEndIsReportedAtOnce) {
    game_state().watch_poll_interval = std::chrono::seconds(30);
    set_client_steps(install_, "exit 0");
    auto child = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(child);
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.clients.push_back({0, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    vx::launcher::watch_game_process(test_.app(), std::move(*child), 0);
    auto exited = test_.payloads("game:exited");
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(exited[0]["pid"], 0);
    EXPECT_LT(exited[0]["duration"].get<double>(), 30.0);
}

TEST_F(Watcher, APoisonedTableStillGetsItsEventWithNoClientsCounted) {
    auto pid = start("wait-for release-{pid}");
    game_state().snapshot.poison();
    release_client(install_, pid);
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], pid);
    EXPECT_EQ(exited[0]["clientCount"], 0);
}

// The stale-client check may notice an end while the watcher still confirms it: whichever takes
// the client out of the table reports it, once, with the status the watcher's wait gave.
TEST_F(Watcher, AnEndTheStaleClientCheckNoticesFirstIsReportedOnceWithItsRealStatus) {
    struct Case {
        const char *steps;
        const char *event;
        int code;
    };
    game_state().watch_poll_interval = std::chrono::hours(1);
    for (const auto &c :
         std::vector<Case>{{"wait-for release-{pid}\ncrash 11", "game:crashed", 128 + SIGSEGV},
                           {"wait-for release-{pid}\nexit 0", "game:exited", 0}}) {
        auto pid = start(c.steps);
        ASSERT_TRUE(table().clients.at(0).watched);
        test_.clear_events();
        release_client(install_, pid);
        ASSERT_TRUE(eventually([&] { return table().clients.at(0).ended.has_value(); })) << c.steps;

        auto reply = test_.invoke("validate_running_clients");
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, "1") << c.steps;
        test_.app().runtime().wait_idle(); // the watcher has ended, without a word
        ASSERT_EQ(test_.events().size(), 1u) << c.steps;
        auto event = test_.events()[0];
        EXPECT_EQ(event.name, c.event);
        EXPECT_EQ(event.payload["pid"], pid);
        EXPECT_EQ(event.payload["exitCode"], c.code);
        EXPECT_EQ(event.payload["clientCount"], 0);
        EXPECT_TRUE(table().clients.empty());
        EXPECT_EQ(table().last_crashed, c.code != 0);
    }
}
