// Starting the stand-in client: its command line, folder and environment as it saw them, the record
// and game:started, the cap of three clients, and the failure texts.
#include "launcher/client_start.h"

#include "launcher/game_events.h"
#include "lib/guarded.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::launcher::ClientLaunch;
using Args = std::vector<std::string>;

namespace {

// A distinctive text that can be searched for in logs, events and errors without matching anything
// else by chance.
constexpr const char *kStartSession = "sess-7f3a9c-SECRET";
} // namespace

TEST(ClientArgs, CommandLineForEachCombination) {
    // Each case changes a fresh launch through set, so only the fields that matter to it are
    // named.
    struct Case {
        const char *what;
        std::function<void(ClientLaunch &)> set;
        Args expected;
    };
    // Every command line begins with these arguments, whatever options follow, so the cases spell
    // out only their own tail.
    const Args head{"--", "-s", "ClientGame", "loginServerAddress0=login.example",
                    "loginServerPort0=7000"};
    auto with_head = [&](Args tail) {
        Args all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Having a session and user adds the login group and subscriptionFeatures, and moves
    // gameFeatures from 34929 to 65535. The session id then appears twice, as loginClientPassword
    // and as sessionId. Presence decides, not content, so empty strings still produce the whole
    // group. The multi-instance group follows the Station group, then come the caller's own
    // arguments, and --safe is last.
    std::vector<Case> cases{
        {"no session, no user, single instance", [](ClientLaunch &) {},
         with_head({"-s", "Station", "gameFeatures=34929"})},
        {"session and user",
         [](ClientLaunch &l) {
             l.session_id = "abc";
             l.login_username = "Player";
         },
         with_head({"loginClientID=Player", "loginClientPassword=abc",
                    "autoConnectToLoginServer=true", "-s", "Station", "subscriptionFeatures=1",
                    "gameFeatures=65535", "sessionId=abc"})},
        {"empty session and empty user still count",
         [](ClientLaunch &l) {
             l.session_id = "";
             l.login_username = "";
         },
         with_head({"loginClientID=", "loginClientPassword=", "autoConnectToLoginServer=true", "-s",
                    "Station", "subscriptionFeatures=1", "gameFeatures=65535", "sessionId="})},
        {"multi-instance, extra args, safe mode",
         [](ClientLaunch &l) {
             l.allow_multi_instance = true;
             l.args = {"-windowed", "two words"};
             l.safe_mode = true;
         },
         with_head({"-s", "Station", "gameFeatures=34929", "-s", "ZezOvorar",
                    "allowMultipleInstances=true", "-windowed", "two words", "--safe"})},
    };
    for (const auto &c : cases) {
        ClientLaunch launch;
        launch.login_host = "login.example";
        launch.login_port = 7000;
        // Set explicitly so that the expected lists do not depend on the default of the field.
        launch.allow_multi_instance = false;
        c.set(launch);
        // The comparison covers order and element borders: "two words" must remain one argument,
        // not be split at the space.
        EXPECT_EQ(vx::launcher::build_client_args(launch), c.expected) << c.what;
    }
}

TEST(LaunchFailure, MessagesForBlockedStartsAndOtherErrors) {
    // Code 4551 selects the long help text in place of the system's own message.
    auto app_control = vx::launcher::launch_failure_message({4551, "blocked"});
    EXPECT_TRUE(app_control.starts_with(
        "Failed to launch game: Windows Smart App Control / Application Control is blocking "
        "DAZAvo.exe.\n\nFix (what worked for prior players):\n"));
    EXPECT_TRUE(app_control.ends_with(
        "• Right-click the Vexmoor Launcher shortcut/exe → Properties → Unblock.\n\nIf those don't "
        "help, disabling Smart App Control is the documented fix."));
    // The middle of the text is not compared word for word. The checked start holds 3 line breaks
    // and the checked end 2, so 6 must lie between them, which catches a lost or added step.
    EXPECT_EQ(std::ranges::count(app_control, '\n'), 11);

    EXPECT_EQ(
        vx::launcher::launch_failure_message({1260, "policy"}),
        "Failed to launch game: A Windows AppLocker or Group Policy rule is blocking "
        "DAZAvo.exe.\n\nThis is typically enforced by an IT administrator on a managed or work "
        "device. Contact your administrator to whitelist DAZAvo.exe, or try running the game "
        "on a personal (non-managed) PC.");
    // A code without special text, or no code at all as in the next check, just puts the given
    // message behind the common prefix; the number itself is not added.
    EXPECT_EQ(vx::launcher::launch_failure_message({13, "Permission denied (os error 13)"}),
              "Failed to launch game: Permission denied (os error 13)");
    EXPECT_EQ(vx::launcher::launch_failure_message({std::nullopt, "no code"}),
              "Failed to launch game: no code");
}

using ClientStart = ClientFixture;

TEST_F(ClientStart, TheClientSeesItsCommandLineFolderAndEnvironment) {
    auto launch = launch_values();
    launch.session_id = kStartSession;
    launch.login_username = "player one";
    launch.allow_multi_instance = true;
    launch.args = {"-windowed", "two words"};
    launch.safe_mode = true;
    launch.ram_mb = 4096;
    // The script keeps the client alive until its own release file appears, so the record, the
    // event and the table can be inspected while it still runs. The pid in the name lets one
    // client be released without the others.
    auto pid = start("wait-for release-{pid}", launch);

    auto seen = client_record(install_, pid);
    ASSERT_TRUE(seen);
    EXPECT_EQ(
        (*seen)["args"].get<Args>(),
        (Args{"--", "-s", "ClientGame", "loginServerAddress0=127.0.0.1", "loginServerPort0=7000",
              "loginClientID=player one", std::string("loginClientPassword=") + kStartSession,
              "autoConnectToLoginServer=true", "-s", "Station", "subscriptionFeatures=1",
              "gameFeatures=65535", std::string("sessionId=") + kStartSession, "-s", "ZezOvorar",
              "allowMultipleInstances=true", "-windowed", "two words", "--safe"}));
    // A process reports its working folder with symbolic links resolved, so the expected path has
    // to be resolved as well; a temporary folder may lie behind a link.
    EXPECT_EQ((*seen)["cwd"], fs::canonical(install_).string());
    // The memory size travels through the environment only; the argument list above has no trace
    // of it.
    EXPECT_EQ((*seen)["env"]["ZEZOVORAR_MEMORY_SIZE_MB"], "4096");
    EXPECT_EQ((*seen)["env"]["PATH"], std::getenv("PATH")) << "the launcher's own environment";
    EXPECT_EQ((*seen)["stdout"], "/dev/null");
    // A session id equal to its own pid means the client leads a new session, so it is detached
    // from the launcher's terminal and its signals.
    EXPECT_EQ((*seen)["sid"], pid);

    auto started = test_.payloads("game:started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["pid"], pid);
    EXPECT_EQ(started[0]["channel"], "LIVE");
    EXPECT_EQ(started[0]["version"], "1.2.3");
    EXPECT_EQ(started[0]["clientCount"], 1);
    auto at = started[0]["launchedAt"].get<std::string>();
    // UTC to the second with a trailing Z, for example 2025-01-01T00:00:00Z, without fractions or
    // an offset.
    EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
    std::vector<std::string> keys;
    for (auto &[key, value] : started[0].items())
        keys.push_back(key);
    // Fixes both the set and the order of the fields, so an additional field, such as one carrying
    // the session, would fail here.
    EXPECT_EQ(keys, (Args{"pid", "channel", "version", "launchedAt", "clientCount"}));

    auto listed = table();
    ASSERT_EQ(listed.clients.size(), 1u);
    // The record is built with the launchedAt taken from the event, so table and event must share
    // one timestamp instead of each reading the clock.
    vx::launcher::ClientRecord expected{pid, "LIVE", "1.2.3", at,
                                        std::filesystem::canonical(install_ / "DAZAvo.exe")};
    expected.watched = true; // its watcher reports its end
    EXPECT_EQ(listed.clients[0], expected);
    release_client(install_, pid);
}

TEST_F(ClientStart, ALaunchClearsTheLastCrashAndLogsOneLineWithoutTheSession) {
    (void)game_state().snapshot.with([](vx::launcher::GameStateSnapshot &s) {
        // Seeds the traces of an earlier crash, so that the empty values checked after the start
        // can only come from the launch clearing them.
        s.last_crashed = true;
        s.last_exit_code = 1;
        s.last_crash_at = "2025-01-01T00:00:00Z";
    });
    LogCapture logs;
    auto launch = launch_values();
    launch.session_id = kStartSession;
    launch.server_env = "staging";
    launch.ram_mb = 3072;
    launch.zoom = 12;
    launch.allow_multi_instance = false;
    auto pid = start("wait-for release-{pid}", launch);

    // Read while the client is still waiting, so its own end cannot have written these fields
    // again.
    auto state = table();
    EXPECT_FALSE(state.last_crashed);
    EXPECT_FALSE(state.last_exit_code);
    EXPECT_FALSE(state.last_crash_at);
    auto lines = lines_with(logs, kProcessTarget, "Game launched:");
    ASSERT_EQ(lines.size(), 1u);
    // The line gives the session as true or false, never its value. Comparing the whole text means
    // that any field added to the log line has to be added here too.
    EXPECT_EQ(lines[0],
              "INFO Game launched: PID=" + std::to_string(pid) +
                  ", channel=LIVE, version=1.2.3, session=true, env=staging, ram=3072MB, zoom=12, "
                  "multi_instance=false, clients=1");
    release_client(install_, pid);

    // The same launch is reused with its optional values removed: no session reads as false, and
    // no server environment is logged as "live".
    launch.session_id.reset();
    launch.server_env.reset();
    launch.allow_multi_instance = true;
    pid = start("exit 0", launch);
    // The capture still holds the first launch, so two lines are expected and the new one is at
    // index 1.
    lines = lines_with(logs, kProcessTarget, "Game launched:");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("session=false, env=live,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("multi_instance=true"), std::string::npos) << lines[1];
}

TEST_F(ClientStart, AFourthClientIsRefusedWhateverTheChannels) {
    std::vector<std::uint32_t> pids;
    // Three different channels, all kept running, show that the limit counts clients overall and
    // not per channel.
    for (const char *channel : {"LIVE", "TC", "DEV"}) {
        auto launch = launch_values();
        launch.channel = channel;
        pids.push_back(start("wait-for release-{pid}", launch));
    }
    auto started = test_.payloads("game:started");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2]["clientCount"], 3);

    // Each client that really starts leaves an entry in client-runs, so an unchanged count proves
    // the refusal came before a process was created. The empty braces stand for the end iterator
    // of the folder listing.
    auto runs_before = std::distance(fs::directory_iterator(install_ / "client-runs"), {});
    auto fourth = vx::launcher::start_game_client(test_.app(), launch_values());
    ASSERT_FALSE(fourth);
    EXPECT_EQ(fourth.error(), "Maximum of 3 simultaneous clients reached");
    EXPECT_EQ(std::distance(fs::directory_iterator(install_ / "client-runs"), {}), runs_before)
        << "no process was started";
    EXPECT_EQ(table().clients.size(), 3u);
    EXPECT_EQ(test_.payloads("game:started").size(), 3u);
    for (auto pid : pids)
        release_client(install_, pid);
}

// Three failures at successive stages: the executable cannot be resolved, the system refuses to
// run it, and the state lock is poisoned.
TEST_F(ClientStart, FailuresLeaveTheTableAsItWas) {
    auto launch = launch_values();

    fs::remove(install_ / "DAZAvo.exe");
    auto missing = vx::launcher::start_game_client(test_.app(), launch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Cannot resolve game executable path: No such file or directory (os error 2)");

    // The path resolves again, but mode 0644 has no execute bit for anyone, so the start fails
    // with error 13 even when the tests run as root.
    write_file(install_ / "DAZAvo.exe", "not a program");
    ::chmod((install_ / "DAZAvo.exe").c_str(), 0644);
    auto refused = vx::launcher::start_game_client(test_.app(), launch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to launch game: Permission denied (os error 13)");

    // A working client is put back first, which leaves the poisoned lock as the only reason for
    // the next failure. Poisoning comes last because the lock stays poisoned for the rest of the
    // test.
    install_test_client(install_);
    game_state().snapshot.poison();
    auto poisoned = vx::launcher::start_game_client(test_.app(), launch);
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(poisoned.error(), "Lock poisoned: poisoned lock: another task failed inside");
    // The lock has to be checked before the process starts; otherwise a client would run without a
    // record in the table.
    EXPECT_FALSE(fs::exists(install_ / "client-runs")) << "no client was started";
    EXPECT_TRUE(test_.events().empty());
}

TEST_F(ClientStart, TheSessionIdReachesOnlyTheClientsCommandLine) {
    LogCapture logs;
    auto launch = launch_values();
    launch.session_id = kStartSession;
    launch.login_username = "player";
    std::vector<std::uint32_t> pids;
    // One client for each way to end: exit 0 is reported as game:exited, while exit 3 and crash 11
    // both count as game:crashed.
    for (const char *steps : {"exit 0", "exit 3", "crash 11"})
        pids.push_back(start(steps, launch));
    // All three ends must be noticed before going on, since clients still in the table would take
    // up the slots needed for the next three starts.
    wait_payloads("game:crashed", 2);
    wait_payloads("game:exited", 1);
    // Fills the three slots with waiting clients and returns the result of the fourth start, the
    // one that is refused.
    auto refused = [&] {
        pids.push_back(start("wait-for release-{pid}", launch));
        pids.push_back(start("wait-for release-{pid}", launch));
        pids.push_back(start("wait-for release-{pid}", launch));
        return vx::launcher::start_game_client(test_.app(), launch);
    }();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().find(kStartSession), std::string::npos);
    // Removing the file does not disturb the clients already running; it only makes the later
    // start fail.
    fs::remove(install_ / "DAZAvo.exe");
    for (auto pid : pids)
        release_client(install_, pid);
    // The count is cumulative: one from the exit 0 client plus the three just released. With the
    // slots free again, the next failure comes from the missing executable and not from the limit.
    wait_payloads("game:exited", 4);
    auto missing = vx::launcher::start_game_client(test_.app(), launch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().find(kStartSession), std::string::npos);

    auto all_lines = logs.all_text();
    // Shows that the capture really received the launcher's lines; on an empty log the search for
    // the session would pass without proving anything.
    EXPECT_NE(all_lines.find("Game crashed:"), std::string::npos);
    EXPECT_EQ(all_lines.find(kStartSession), std::string::npos) << all_lines;
    // Covers all recorded events, both their payloads and the ones that report a crash, since a
    // payload could carry the command line along.
    for (const auto &event : test_.events())
        EXPECT_EQ(vx::to_compact(event.payload).find(kStartSession), std::string::npos) << event.name;
    // The counterpart to the searches above: the marker was really in use, so its absence from
    // logs, events and errors means something.
    auto seen = client_record(install_, pids[0]);
    ASSERT_TRUE(seen);
    EXPECT_NE(seen->dump().find(kStartSession), std::string::npos) << "the client did receive it";
}
