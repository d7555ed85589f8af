// launch_game through the dispatcher with the stand-in client: the state it reads, the files it
// writes, the frame-rate step, what the client receives, the events of its whole life, the cap and
// the failure texts.
#include "commands/launch/launch_game.h"

#include "shell/shared_state.h"
#include "state/state_store.h"
#include "store/store.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::Json;
using Args = std::vector<std::string>;

namespace {

// A distinctive value, so that a plain text search through the log and the event payloads shows
// whether the session id got there.
constexpr const char *kLaunchSession = "9d1c0e77-session-SECRET";

// Gives the four bytes least significant first, both to build the scripts below and to compare
// what was patched. The string may contain zero bytes, so it must be handled by length.
std::string float_bytes(float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
}

} // namespace

// Helpers for launches against the fixture's installation: call() makes the arguments, launch()
// runs the command and checks the reply, and set_state() stores the settings that a launch reads.
class LaunchGame : public ClientFixture {
protected:
    // An empty path stands for the fixture's own installation. Tests change or add keys in the
    // returned object, so each call yields a fresh one.
    Json call(std::string install_path = {}) {
        return {{"channel", "LIVE"},
                {"installPath", install_path.empty() ? install_.string() : install_path},
                {"args", Json::array()},
                {"safeMode", false},
                {"loginHost", "127.0.0.1"},
                {"loginPort", 7000}};
    }

    // Returns the process id, or 0 after a refused launch. The failures are EXPECTs because ASSERT
    // cannot be used in a function that returns a value, so callers that need the id have to check
    // it themselves.
    std::uint32_t launch(std::string_view steps, const Json &args) {
        // The steps have to be in place before the launch, since the client follows them as soon
        // as it runs.
        set_client_steps(install_, steps);
        auto reply = test_.invoke("launch_game", args);
        EXPECT_TRUE(reply.ok) << reply.json;
        if (!reply.ok)
            return 0;
        auto pid = Json::parse(reply.json).get<std::uint32_t>();
        started_.push_back(pid);
        // The record is looked up by the id from the reply. This also works for the shell scripts
        // below, because exec replaces the shell and keeps its process id.
        EXPECT_TRUE(client_record(install_, pid));
        return pid;
    }
    std::uint32_t launch(std::string_view steps) { return launch(steps, call()); }

    // Without this call no manifest is installed for LIVE and game:started reports the version as
    // \"unknown\". The ASSERT at the end leaves only this helper; it does not stop the test that
    // called it.
    void set_state(std::uint32_t ram_mb, std::uint32_t zoom, bool multi_instance) {
        auto saved = vx::state::update_local_state(test_.app(), [&](vx::state::LocalState &s) {
            s.settings.game.ram_mb = ram_mb;
            s.settings.game.zoom = zoom;
            s.settings.game.allow_multi_instance = multi_instance;
            s.installed_manifests["LIVE"] = {"2025.03.07", "b42", ""};
        });
        ASSERT_TRUE(saved) << saved.error();
    }
};

TEST_F(LaunchGame, TheClientGetsTheStateTheArgumentsAndItsFiles) {
    set_state(6144, 14, false);
    LogCapture logs;
    auto args = call();
    args["args"] = {"-windowed", "two words"};
    args["safeMode"] = true;
    args["sessionId"] = kLaunchSession;
    args["loginUsername"] = "player";
    // A null is accepted like an absent value: no argument for it appears in the list below.
    args["adminLevel"] = nullptr;
    args["serverEnv"] = "ptr";
    // The client waits for its release, so the checks up to release_client() see it running.
    auto pid = launch("wait-for release-{pid}", args);

    auto seen = client_record(install_, pid);
    ASSERT_TRUE(seen);
    // Pins the order: login values, fixed features, session, the caller's own arguments, then
    // --safe. \"two words\" arrives as one argument, so nothing splits it at the blank. With
    // multi-instance off, the allowMultipleInstances group seen in the test of the defaults is
    // missing.
    EXPECT_EQ((*seen)["args"].get<Args>(),
              (Args{"--", "-s", "ClientGame", "loginServerAddress0=127.0.0.1",
                    "loginServerPort0=7000", "loginClientID=player",
                    std::string("loginClientPassword=") + kLaunchSession, "autoConnectToLoginServer=true",
                    "-s", "Station", "subscriptionFeatures=1", "gameFeatures=65535",
                    std::string("sessionId=") + kLaunchSession, "-windowed", "two words", "--safe"}));
    // The client reports its folder with links resolved, so the expected path is made canonical
    // too.
    EXPECT_EQ((*seen)["cwd"], fs::canonical(install_).string());
    EXPECT_EQ((*seen)["env"]["ZEZOVORAR_MEMORY_SIZE_MB"], "6144");

    EXPECT_TRUE(fs::exists(install_ / "dazavo.cfg"));
    EXPECT_EQ(read_file(install_ / "dazavo_login.cfg"),
              "[ClientGame]\r\nloginServerAddress0=127.0.0.1\r\nloginServerPort0=7000\r\n"
              "freeChaseCameraMaximumZoom=14\r\n");
    EXPECT_TRUE(fs::exists(install_ / "user.cfg"));

    auto started = test_.payloads("game:started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["pid"], pid);
    EXPECT_EQ(started[0]["version"], "2025.03.07");
    auto state = test_.invoke("get_game_state");
    EXPECT_NE(state.json.find(R"("channel":"LIVE","version":"2025.03.07")"), std::string::npos);

    release_client(install_, pid);
    // Waiting for the end first makes the captured log cover the client's exit as well as its
    // start.
    wait_payloads("game:exited", 1);
    auto log_text = logs.all_text();
    // The log tells that there is a session (session=true) but not which one. The searches below
    // confirm that the value, which the client did receive twice among its arguments, is in
    // neither the log nor an event.
    EXPECT_NE(log_text.find("session=true, env=ptr, ram=6144MB, zoom=14, multi_instance=false"),
              std::string::npos)
        << log_text;
    EXPECT_EQ(log_text.find(kLaunchSession), std::string::npos) << log_text;
    for (const auto &event : test_.events())
        EXPECT_EQ(vx::to_compact(event.payload).find(kLaunchSession), std::string::npos) << event.name;
}

TEST_F(LaunchGame, ThreeClientsLiveAndEndTheirOwnWayAndAFourthIsRefused) {
    std::vector<std::uint32_t> pids;
    // Each client waits for a file that carries its own process id, so the three can be released
    // one by one in a chosen order.
    for (const char *end : {"exit 0", "exit 1", "crash 11"})
        pids.push_back(launch(std::string("wait-for release-{pid}\n") + end));
    auto started = test_.payloads("game:started");
    ASSERT_EQ(started.size(), 3u);
    // The count includes the client just started: 1, 2, 3.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(started[i]["clientCount"], i + 1);
    EXPECT_EQ(started[0]["version"], "unknown") << "no installed manifest for LIVE";

    // The changed host leaves a trace in dazavo_login.cfg, by which the files of the refused
    // launch can be told from those of the third.
    auto fourth = call();
    fourth["loginHost"] = "fourth.example";
    EXPECT_EQ(error_text(test_.invoke("launch_game", fourth)),
              "Maximum of 3 simultaneous clients reached");
    EXPECT_NE(read_file(install_ / "dazavo_login.cfg").find("fourth.example"), std::string::npos)
        << "the configuration files are written before the cap is checked";

    // Each release is followed by a wait for its event before the next one. Otherwise two clients
    // could end together and the counts 2, 1, 0 would not be predictable.
    release_client(install_, pids[0]);
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], pids[0]);
    EXPECT_EQ(exited[0]["exitCode"], 0);
    EXPECT_EQ(exited[0]["clientCount"], 2);

    release_client(install_, pids[1]);
    // Ending by itself with code 1 counts as a crash: the event is game:crashed and not
    // game:exited.
    auto crashed = wait_payloads("game:crashed", 1);
    EXPECT_EQ(crashed[0]["pid"], pids[1]);
    EXPECT_EQ(crashed[0]["exitCode"], 1);
    EXPECT_TRUE(crashed[0]["signal"].is_null());
    EXPECT_EQ(crashed[0]["clientCount"], 1);
    auto state = Json::parse(test_.invoke("get_game_state").json);
    EXPECT_EQ(state["lastExitCode"], 1);
    EXPECT_EQ(state["lastCrashed"], true);
    EXPECT_TRUE(state["lastCrashAt"].is_string());

    release_client(install_, pids[2]);
    // The payloads accumulate, so two are awaited and the new one is at index 1.
    crashed = wait_payloads("game:crashed", 2);
    EXPECT_EQ(crashed[1]["pid"], pids[2]);
    // An end by signal 11 appears as the exit code 128 + 11 = 139, while the signal field stays
    // null.
    EXPECT_EQ(crashed[1]["exitCode"], 128 + SIGSEGV);
    EXPECT_TRUE(crashed[1]["signal"].is_null());
    EXPECT_EQ(crashed[1]["clientCount"], 0);

    // All three places are free again, so a further launch is accepted.
    auto again = launch("exit 0");
    EXPECT_NE(again, 0u);
    state = Json::parse(test_.invoke("get_game_state").json);
    EXPECT_EQ(state["lastCrashed"], false) << "a launch clears the last crash";
    EXPECT_TRUE(state["lastExitCode"].is_null());
}

TEST_F(LaunchGame, TheFrameRateCapOfTheIniIsPatchedBeforeTheStart) {
    // A script that carries the cap bytes at their offset and hands over to the stand-in client.
    std::string script = "#!/bin/sh\nexec '" + test_client_program().string() + "' \"$@\"\n";
    // Pads the script up to the offset of the cap bytes. The shell does not get as far as the
    // padding or the binary bytes, because exec on the second line replaces it. The text before
    // must be shorter than 4435 bytes, or resize would cut it.
    script.resize(4435, '#');
    script += "\xC7\x45\x94" + float_bytes(60.0f) + "\n";
    write_file(install_ / "DAZAvo.exe", script);
    // The launch executes this file, so it needs the execute permission.
    fs::permissions(install_ / "DAZAvo.exe", fs::perms::owner_all);
    LogCapture logs;

    // A limit of 0 means no patch: the value stays 60 and not even a skip is logged.
    write_file(install_ / "vexmoor_qol.ini", "[patches]\nfpsLimit=0\n");
    launch("exit 0");
    EXPECT_EQ(read_file(install_ / "DAZAvo.exe").substr(4438, 4), float_bytes(60.0f));
    EXPECT_TRUE(lines_with(logs, kCommandTarget, "Launch-time FPS patch").empty());
    wait_payloads("game:exited", 1); // no client of the installation runs any more

    write_file(install_ / "vexmoor_qol.ini", "[patches]\nfpsLimit=144\n");
    launch("exit 0");
    EXPECT_EQ(read_file(install_ / "DAZAvo.exe").substr(4438, 4), float_bytes(144.0f));
    // A patch that was made is logged as INFO, a skipped one further down as DEBUG.
    EXPECT_EQ(lines_with(logs, kCommandTarget, "Launch-time FPS patch"),
              (Args{"INFO Launch-time FPS patch: FPS cap updated: 60 → 144"}));

    // The plain stand-in client has other bytes at the offset: the patch fails, the launch goes on.
    install_test_client(install_);
    launch("exit 0");
    auto skipped = lines_with(logs, kCommandTarget, "Launch-time FPS patch skipped: ");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].starts_with("DEBUG ")) << skipped[0];
    // All three launches started a client, including the one whose patch was skipped.
    EXPECT_EQ(test_.payloads("game:started").size(), 3u);
}

// A client started through another program (Wine; here a script run by the shell) never makes
// the system refuse to open DAZAvo.exe for writing: the running-clients table decides. While one
// of this installation runs, neither the command nor a further launch rewrites the cap.
TEST_F(LaunchGame, TheFrameRateCapIsNotRewrittenWhileAClientOfTheInstallationRuns) {
    std::string script = "#!/bin/sh\nexec '" + test_client_program().string() + "' \"$@\"\n";
    // Same layout as in the test above: padding up to 4435, then the prefix and the value 60, none
    // of which the shell reaches.
    script.resize(4435, '#');
    script += "\xC7\x45\x94" + float_bytes(60.0f) + "\n";
    write_file(install_ / "DAZAvo.exe", script);
    fs::permissions(install_ / "DAZAvo.exe", fs::perms::owner_all);
    LogCapture logs;
    auto pid = launch("wait-for release-{pid}");
    ASSERT_NE(pid, 0u);

    const std::string in_use = "DAZAvo.exe is in use by another process. Please close all running "
                               "game clients and try again.";
    // The folder spelled another way is the same installation.
    auto reply = test_.invoke("patch_dazavo_fps",
                              {{"installPath", (install_ / "." / "").string()}, {"fps", 144}});
    EXPECT_EQ(error_text(reply), in_use);
    // The ini now asks for 144, so the second launch does try the patch. It is skipped because the
    // first client still runs, yet the launch itself succeeds.
    write_file(install_ / "vexmoor_qol.ini", "[patches]\nfpsLimit=144\n");
    auto second = launch("exit 0");
    EXPECT_NE(second, 0u);
    EXPECT_EQ(lines_with(logs, kCommandTarget, "Launch-time FPS patch"),
              (Args{"DEBUG Launch-time FPS patch skipped: " + in_use}));
    EXPECT_EQ(read_file(install_ / "DAZAvo.exe").substr(4438, 4), float_bytes(60.0f));
    // A cap of 0 or below touches nothing and answers as always.
    EXPECT_TRUE(
        test_.invoke("patch_dazavo_fps", {{"installPath", install_.string()}, {"fps", 0}}).ok);

    release_client(install_, pid);
    // Both clients must have ended, the short-lived second one and the one just released. Only
    // then does the command that was refused above go through.
    wait_payloads("game:exited", 2);
    reply = test_.invoke("patch_dazavo_fps", {{"installPath", install_.string()}, {"fps", 144}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(read_file(install_ / "DAZAvo.exe").substr(4438, 4), float_bytes(144.0f));
}

TEST_F(LaunchGame, FailuresAndTheFilesWrittenBeforeThem) {
    // The configuration files are written before the executable is resolved, so all three exist
    // although the launch fails.
    fs::remove(install_ / "DAZAvo.exe");
    EXPECT_EQ(error_text(test_.invoke("launch_game", call())),
              "Cannot resolve game executable path: No such file or directory (os error 2)");
    EXPECT_TRUE(fs::exists(install_ / "dazavo.cfg"));
    EXPECT_TRUE(fs::exists(install_ / "dazavo_login.cfg"));
    EXPECT_TRUE(fs::exists(install_ / "user.cfg"));

    // With no folder at all, the first write already fails, so the message names dazavo.cfg and
    // not the executable.
    auto absent = test_.root() / "no such folder";
    EXPECT_TRUE(error_text(test_.invoke("launch_game", call(absent.string())))
                    .starts_with("Failed to write dazavo.cfg: "));

    // Mistyped arguments are refused before anything is written.
    auto other = test_.root() / "other";
    // The folder starts empty, so finding it empty afterwards shows that the two refused calls
    // wrote nothing.
    fs::create_directories(other);
    auto bad_admin = call(other.string());
    bad_admin["adminLevel"] = -1;
    EXPECT_TRUE(error_text(test_.invoke("launch_game", bad_admin))
                    .starts_with("invalid args `adminLevel` for command `launch_game`: "));
    auto bad_port = call(other.string());
    // One above 65535, the largest port number.
    bad_port["loginPort"] = 65536;
    EXPECT_TRUE(error_text(test_.invoke("launch_game", bad_port))
                    .starts_with("invalid args `loginPort` for command `launch_game`: "));
    EXPECT_TRUE(fs::is_empty(other));
    // Covers every launch of this test: none of the four failures sent an event.
    EXPECT_TRUE(test_.events().empty());
}

TEST_F(LaunchGame, WithoutALoadableStateTheDefaultsApply) {
    // An application whose folders cannot be resolved has no store to load the state from.
    std::vector<Json> started;
    // Guards the list against events sent from threads of the runtime. Both are declared before
    // the runtime and the application, whose callback refers to them, and so outlive them.
    std::mutex mutex;
    auto runtime = std::make_shared<vx::TaskRuntime>(1);
    vx::AppHandle app(
        vx::AppInfo{}, std::unexpected(std::string("no folders")),
        [&](std::string_view name, const Json &payload) {
            std::lock_guard lock(mutex);
            if (name == "game:started")
                started.push_back(payload);
            return true;
        },
        runtime);
    vx::store::install_store_facility(app);
    vx::shell::manage_shared_state(app);
    app.state<vx::launcher::GameLauncherState>().watch_poll_interval = kPoll;
    // Confirms the precondition of the test: the state really cannot be loaded.
    ASSERT_FALSE(vx::state::load_local_state(app));

    set_client_steps(install_, "exit 0");
    vx::commands::launch::LaunchGameArgs request;
    request.channel = "LIVE";
    request.install_path = install_.string();
    request.login_host = "127.0.0.1";
    request.login_port = 7000;
    // Called directly and not through the dispatcher, with the optional fields of the request left
    // as they are.
    auto pid = vx::commands::launch::launch_game(app, request);
    ASSERT_TRUE(pid) << pid.error();
    auto seen = client_record(install_, pid->get<std::uint32_t>());
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["env"]["ZEZOVORAR_MEMORY_SIZE_MB"], "2048");
    auto args = (*seen)["args"].get<Args>();
    // The default allows several clients, so the group for it closes the argument list. The other
    // defaults checked here are 2048 MB of memory and a zoom of 10.
    EXPECT_EQ(Args(args.end() - 3, args.end()),
              (Args{"-s", "ZezOvorar", "allowMultipleInstances=true"}));
    EXPECT_NE(read_file(install_ / "dazavo_login.cfg").find("freeChaseCameraMaximumZoom=10\r\n"),
              std::string::npos);
    // The list is read below without the lock, so the work of the runtime must have finished.
    runtime->wait_idle();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["version"], "unknown");
}
