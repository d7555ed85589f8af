// get_game_state, validate_running_clients and force_kill_game through the dispatcher, with real
// clients and with records of processes that do not exist.
#include "launcher/game_state.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::Json;
using vx::launcher::GameStateSnapshot;

namespace {

// Ids that no process holds: above the kernel's largest id, yet valid to signal.
constexpr std::uint32_t kGoneA = 2'000'000'001;
// Still below 2,147,483,647, so it does not turn negative as a signed 32-bit process id. It
// differs from kGoneA so that two lost clients can be told apart.
constexpr std::uint32_t kGoneB = 2'000'000'002;
} // namespace

using ClientControl = ClientFixture;

TEST_F(ClientControl, GameStateBeforeAnyLaunchAndWithAClient) {
    auto reply = test_.invoke("get_game_state");
    ASSERT_TRUE(reply.ok);
    // Compared as text, so the order of the keys matters, and values not yet known must appear as
    // null instead of being left out.
    EXPECT_EQ(reply.json,
              R"({"clients":[],"lastExitCode":null,"lastCrashed":false,"lastCrashAt":null})");

    auto pid = start("wait-for release-{pid}");
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        // Written straight into the table, since no client has ended yet. The negative code must
        // reach the page with its sign.
        s.last_exit_code = -1073741819;
        s.last_crashed = true;
        s.last_crash_at = "2025-03-07T09:05:00Z";
    });
    reply = test_.invoke("get_game_state");
    ASSERT_TRUE(reply.ok);
    // The launch time is set when the client starts, so the expected text takes it from the table
    // instead of a fixed value.
    auto launched_at = table().clients.at(0).launched_at;
    EXPECT_EQ(
        reply.json,
        R"({"clients":[{"pid":)" + std::to_string(pid) +
            R"(,"channel":"LIVE","version":"1.2.3","launchedAt":")" + launched_at +
            R"("}],"lastExitCode":-1073741819,"lastCrashed":true,"lastCrashAt":"2025-03-07T09:05:00Z"})");
    release_client(install_, pid);
}

TEST_F(ClientControl, APoisonedTableIsReportedByEveryCommand) {
    game_state().snapshot.poison();
    const std::string poisoned = "Lock poisoned: poisoned lock: another task failed inside";
    EXPECT_EQ(error_text(test_.invoke("get_game_state")), poisoned);
    EXPECT_EQ(error_text(test_.invoke("validate_running_clients")), poisoned);
    EXPECT_EQ(error_text(test_.invoke("force_kill_game")), poisoned);
    // No client has this id, yet the answer is the lock error: the table has to be read before the
    // id can be looked up.
    EXPECT_EQ(error_text(test_.invoke("force_kill_game", {{"pid", 5}})), poisoned);
}

TEST_F(ClientControl, ValidateDropsOnlyTheClientsWhoseProcessHasGone) {
    LogCapture logs;
    auto live = start("wait-for release-{pid}");
    auto reply = test_.invoke("validate_running_clients");
    ASSERT_TRUE(reply.ok);
    // The reply is the number of clients dropped, here none, and in that case neither an event nor
    // a summary line is written.
    EXPECT_EQ(reply.json, "0");
    EXPECT_TRUE(test_.payloads("game:exited").empty());
    EXPECT_TRUE(lines_with(logs, kProcessTarget, "stale client(s)").empty());

    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        // The lost clients stand on both sides of the live one, so dropping the first shifts the
        // others and must not make the pass skip or remove the wrong record.
        s.clients.insert(s.clients.begin(), {kGoneA, "TC", "1", "2025-01-01T00:00:00Z"});
        s.clients.push_back({kGoneB, "DEV", "1", "2025-01-01T00:00:00Z"});
    });
    reply = test_.invoke("validate_running_clients");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "2");
    auto exited = test_.payloads("game:exited");
    ASSERT_EQ(exited.size(), 2u);
    // clientCount is what remains after each drop: three records become 2 and then 1. The duration
    // is 0.0 although the record has a launch time, so it is not worked out from it.
    EXPECT_EQ(vx::to_compact(exited[0]), R"({"pid":)" + std::to_string(kGoneA) +
                                             R"(,"exitCode":-1,"duration":0.0,"clientCount":2})");
    EXPECT_EQ(vx::to_compact(exited[1]), R"({"pid":)" + std::to_string(kGoneB) +
                                             R"(,"exitCode":-1,"duration":0.0,"clientCount":1})");
    ASSERT_EQ(table().clients.size(), 1u);
    EXPECT_EQ(table().clients[0].pid, live);
    EXPECT_EQ(lines_with(logs, kProcessTarget,
                         "INFO Reaping stale client PID=" + std::to_string(kGoneA) +
                             " (process no longer alive)")
                  .size(),
              1u);
    EXPECT_EQ(lines_with(logs, kProcessTarget, "INFO Reaped 2 stale client(s)").size(), 1u);
    release_client(install_, live);
}

TEST_F(ClientControl, ForceKillRefusesWhatItDoesNotTrack) {
    auto reply = test_.invoke("force_kill_game");
    EXPECT_EQ(error_text(reply), "No game clients are currently running");
    // An explicit null is treated like a missing pid and means every client.
    reply = test_.invoke("force_kill_game", {{"pid", nullptr}});
    EXPECT_EQ(error_text(reply), "No game clients are currently running");

    auto live = start("wait-for release-{pid}");
    // None of these is in the table: an arbitrary id, 0, which a signal call takes as the caller's
    // own process group, and the id of the test process itself.
    for (std::uint32_t pid : {4242u, 0u, static_cast<std::uint32_t>(::getpid())}) {
        reply = test_.invoke("force_kill_game", {{"pid", pid}});
        EXPECT_EQ(error_text(reply), "No game client with PID " + std::to_string(pid));
    }
    EXPECT_TRUE(vx::platform::is_process_alive(live));
    // Refused while the argument is read, before any signal. To the system's kill call, -1 would
    // mean every process it may reach.
    EXPECT_EQ(error_text(test_.invoke("force_kill_game", {{"pid", -1}})),
              "invalid args `pid` for command `force_kill_game`: invalid value: integer `-1`, "
              "expected u32");
    release_client(install_, live);
}

TEST_F(ClientControl, ForceKillEndsOneTrackedClientButNotWhatItStarted) {
    LogCapture logs;
    auto pid = start("spawn\nwait-for release-{pid}");
    auto child_file = install_ / "client-runs" / (std::to_string(pid) + ".child");
    // The client writes its child's id to a file some time after it starts, so the test waits for
    // the file before reading it.
    ASSERT_TRUE(eventually([&] { return fs::exists(child_file); }));
    auto grandchild = static_cast<std::uint32_t>(std::stoul(read_file(child_file)));

    auto reply = test_.invoke("force_kill_game", {{"pid", pid}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_EQ(lines_with(logs, kCommandTarget,
                         "WARN Force-killing game client PID=" + std::to_string(pid))
                  .size(),
              1u);

    // The player closed it: an exit with the status the kill left, not a crash.
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], pid);
    // 128 plus 9, the number of SIGKILL.
    EXPECT_EQ(exited[0]["exitCode"], 137) << "ended by SIGKILL";
    EXPECT_TRUE(test_.payloads("game:crashed").empty());
    EXPECT_TRUE(table().clients.empty());
    EXPECT_FALSE(table().last_crashed);
    // The exit event carries 137, but the table's last exit code stays empty, because a client
    // closed by the player must not look like a failed run.
    EXPECT_EQ(table().last_exit_code, std::nullopt);
    EXPECT_EQ(lines_with(logs, kProcessTarget,
                         "INFO Game closed by the player: PID=" + std::to_string(pid) +
                             ", exit_code=137, duration=")
                  .size(),
              1u);
    EXPECT_TRUE(vx::platform::is_process_alive(grandchild));
    // Lets the surviving child end, so that it does not outlive the test.
    write_file(install_ / "client-release-child", "");
    EXPECT_TRUE(eventually([&] { return !vx::platform::is_process_alive(grandchild); }));
}

TEST_F(ClientControl, ForceKillOfEveryClientReportsWhatCouldNotBeKilled) {
    LogCapture logs;
    auto first = start("wait-for release-{pid}");
    auto second = start("wait-for release-{pid}");
    // A record without a process id must never turn into a signal to the launcher's own group.
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.clients.push_back({0, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });

    auto reply = test_.invoke("force_kill_game");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    // The count is of the records tried: the two real clients and the one with id 0, whose kill
    // failed.
    EXPECT_EQ(lines_with(logs, kCommandTarget, "WARN Force-killed 3 game client(s)").size(), 1u);
    EXPECT_EQ(lines_with(logs, kProcessTarget,
                         "WARN Failed to kill PID 0: Failed to run taskkill: invalid process id 0")
                  .size(),
              1u);
    // After the failed kill the record is dropped as dead, so it cannot keep the table from
    // becoming empty.
    EXPECT_EQ(
        lines_with(logs, kProcessTarget, "INFO PID 0 is already dead, removing from state").size(),
        1u);

    // The record with id 0 is reported first, with 3 - 1 = 2 clients left. The events of the real
    // clients follow when their processes have ended.
    auto exited = wait_payloads("game:exited", 3);
    EXPECT_EQ(vx::to_compact(exited[0]),
              R"({"pid":0,"exitCode":-1,"duration":0.0,"clientCount":2})");
    // The two real clients may end in either order, so their ids are sorted before they are
    // compared.
    std::vector<std::uint32_t> ended{exited[1]["pid"], exited[2]["pid"]};
    std::ranges::sort(ended);
    std::vector<std::uint32_t> expected{first, second};
    std::ranges::sort(expected);
    EXPECT_EQ(ended, expected);
    EXPECT_EQ(exited[1]["exitCode"], 137);
    EXPECT_EQ(exited[2]["exitCode"], 137);
    EXPECT_TRUE(test_.payloads("game:crashed").empty());
    EXPECT_TRUE(table().clients.empty());
    EXPECT_FALSE(table().last_crashed);
}

TEST_F(ClientControl, ForceKillOfAProcessThatHasGone) {
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.clients.push_back({kGoneA, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    auto reply = test_.invoke("force_kill_game", {{"pid", kGoneA}});
    // Error 3 is ESRCH: the signal found no process with this id.
    EXPECT_EQ(error_text(reply), "taskkill failed: No such process (os error 3)");
    EXPECT_EQ(table().clients.size(), 1u) << "a single kill removes nothing";
    EXPECT_TRUE(test_.events().empty());

    // Unlike a single kill, the kill of every client also clears records whose process is gone,
    // and it succeeds with one exit event for the record.
    reply = test_.invoke("force_kill_game");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_TRUE(table().clients.empty());
    ASSERT_EQ(test_.payloads("game:exited").size(), 1u);
}

TEST_F(ClientControl, NoPatchWhileALaunchedClientRunsAndPatchingIsFreeOnceItEnds) {
    auto pid = start("wait-for release-{pid}");
    Json args{{"channel", "LIVE"}, {"installPath", install_.string()}};
    auto refused = test_.invoke("start_patch", args);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(Json::parse(refused.json), "Cannot patch while the game is running");

    release_client(install_, pid);
    // The process may be gone before the launcher has noticed. Waiting for the event makes sure
    // that the exit has been handled before patching is tried again.
    wait_payloads("game:exited", 1);
    // Points the updater at a local port where no server is expected, so the second attempt does
    // not depend on a real one.
    ScopedEnv closed_server("UPDATER_API_URL", "http://127.0.0.1:9/updater");
    auto after = test_.invoke("start_patch", args);
    // The second call may still fail for another reason, such as the unreachable server. Only the
    // refusal for a running game is ruled out.
    EXPECT_NE(after.json, Json("Cannot patch while the game is running").dump());
}
