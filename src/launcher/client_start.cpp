// Starting a game client. The table's lock is taken twice, briefly (the cap, then the record), and
// never across the path resolution or the process start.
#include "launcher/client_start.h"

#include "launcher/game_events.h"
#include "launcher/game_state.h"
#include "launcher/process.h"
#include "launcher/watcher.h"
#include "launcher/wine_overrides.h"
#include "lib/logging.h"
#include "platform/environment.h"

#include <filesystem>
#include <fmt/format.h>
#include <string_view>

namespace vx::launcher {

namespace {

// Error codes of a refused start on Windows: an application-control policy, a group policy.
constexpr int kAppControlBlocked = 4551;
constexpr int kGroupPolicyBlocked = 1260;

// Puts the newline before every line but the first, so the text has none at its end. An empty
// entry gives a blank line: "a", "", "b" becomes "a\n\nb".
std::string join_lines(std::initializer_list<std::string_view> lines) {
    std::string out;
    bool first = true;
    for (auto line : lines) {
        if (!first)
            out += '\n';
        out += line;
        first = false;
    }
    return out;
}

} // namespace

// Each vector element reaches the client as one argument, so "name=value" pairs are built whole
// here. The order is fixed: login server, account, features, multi-instance, then the caller's own
// arguments, with --safe last.
std::vector<std::string> build_client_args(const ClientLaunch &launch) {
    std::vector<std::string> args{"--", "-s", "ClientGame",
                                  "loginServerAddress0=" + launch.login_host,
                                  "loginServerPort0=" + std::to_string(launch.login_port)};
    // Independent of the session: a username without a session id is still passed on, and then no
    // password or automatic connect goes with it.
    if (launch.login_username)
        args.push_back("loginClientID=" + *launch.login_username);
    // The one session id fills both loginClientPassword and sessionId. Without it the client gets
    // neither, nor autoConnectToLoginServer, and a different gameFeatures value.
    if (launch.session_id) {
        args.insert(args.end(),
                    {"loginClientPassword=" + *launch.session_id, "autoConnectToLoginServer=true",
                     "-s", "Station", "subscriptionFeatures=1", "gameFeatures=65535",
                     "sessionId=" + *launch.session_id});
    } else {
        args.insert(args.end(), {"-s", "Station", "gameFeatures=34929"});
    }
    if (launch.allow_multi_instance)
        args.insert(args.end(), {"-s", "ZezOvorar", "allowMultipleInstances=true"});
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    if (launch.safe_mode)
        args.emplace_back("--safe");
    return args;
}

// Only the two policy codes get a text of their own, because the system's wording would not tell
// the player what to change. Any other code falls through to the system's text behind the same
// prefix.
std::string launch_failure_message(const platform::OsError &error) {
    if (error.code == kAppControlBlocked) {
        return join_lines({
            "Failed to launch game: Windows Smart App Control / Application Control is blocking "
            "DAZAvo.exe.",
            "",
            "Fix (what worked for prior players):",
            "Windows Security → App & browser control → Smart App Control → set to Off.",
            "",
            "Caveat: per Microsoft, Smart App Control is one-way — once turned off it can't be "
            "turned back on without reinstalling Windows.",
            "",
            "Less drastic alternatives to try first:",
            "• Right-click DAZAvo.exe → Properties → check Unblock (if shown).",
            "• Right-click the Vexmoor Launcher shortcut/exe → Properties → Unblock.",
            "",
            "If those don't help, disabling Smart App Control is the documented fix.",
        });
    }
    if (error.code == kGroupPolicyBlocked) {
        return join_lines({
            "Failed to launch game: A Windows AppLocker or Group Policy rule is blocking "
            "DAZAvo.exe.",
            "",
            "This is typically enforced by an IT administrator on a managed or work device. "
            "Contact "
            "your administrator to whitelist DAZAvo.exe, or try running the game on a personal "
            "(non-managed) PC.",
        });
    }
    return "Failed to launch game: " + error.text;
}

// Every failure up to and including the process start returns before the table is touched, so
// there is nothing to undo. After the start the order matters: record, event, watcher.
std::expected<std::uint32_t, std::string> start_game_client(AppHandle &app,
                                                            const ClientLaunch &launch) {
    auto &state = app.state<GameLauncherState>();

    // Copies only the count out, so the lock is free again before the slow file and process work.
    // With a cap of 3, a count of 2 passes and 3 is refused.
    auto running = state.snapshot.with([](GameStateSnapshot &s) { return s.clients.size(); });
    if (!running)
        return std::unexpected(lock_poisoned_text(running.error()));
    if (*running >= kMaxClients)
        return std::unexpected(
            fmt::format("Maximum of {} simultaneous clients reached", kMaxClients));

    // canonical needs the file to exist, so a missing executable ends here with its own message
    // instead of as a failed start. Passing ec makes it report the failure rather than throw.
    std::error_code ec;
    auto executable = std::filesystem::canonical(
        std::filesystem::path(launch.install_path) / kGameExecutable, ec);
    if (ec)
        return std::unexpected("Cannot resolve game executable path: " +
                               platform::os_error_text(ec.value()));

    // The process is started from the resolved executable, while its working folder stays
    // install_path as received. The memory size travels as decimal text, for example "2048".
    platform::ProcessSpec spec{executable,
                               build_client_args(launch),
                               launch.install_path,
                               {{kMemoryVariable, std::to_string(launch.ram_mb)}}};
    // Both conditions are needed: a native program has no use for Wine overrides, and without the
    // DLLs in the folder there is nothing to prefer. The launcher's own value of the variable is
    // merged in, not replaced.
    if (platform::is_windows_program(executable) && has_dxvk_dlls(launch.install_path))
        spec.extra_env.emplace_back(
            std::string(kWineOverridesVariable),
            merge_dll_overrides(platform::env_value(std::string(kWineOverridesVariable).c_str())));
    auto child = platform::start_process(spec);
    if (!child)
        return std::unexpected(launch_failure_message(child.error()));

    // Read now because child is moved into the watcher at the end.
    const std::uint32_t pid = child->pid();
    // Taken once, so the record and the event carry the same time stamp.
    const auto launched_at = utc_timestamp_now();

    // Adding the record, clearing the previous crash and counting happen under one lock, so no
    // reader sees the new client beside the old crash. The count includes this client: with one
    // already listed, it is 2.
    auto count = state.snapshot.with([&](GameStateSnapshot &s) {
        ClientRecord record{pid, launch.channel, launch.version, launched_at, executable};
        // Set before the record becomes visible: the stale-client check leaves a watched client
        // without a noted end alone, so one that dies at once is still reported by its watcher
        // with its real status.
        record.watched = true; // the watcher is started below
        s.clients.push_back(std::move(record));
        s.last_crashed = false;
        s.last_exit_code.reset();
        s.last_crash_at.reset();
        return s.clients.size();
    });
    // The process runs already; it is left running, without a record or a watcher.
    if (!count)
        return std::unexpected(lock_poisoned_text(count.error()));

    // Sent outside the lock and before the watcher exists, so the page hears of the start before
    // the watcher can report the end. A failed send is ignored, since the game is running.
    GameStartedPayload started{pid, launch.channel, launch.version, launched_at, *count};
    (void)app.emit(kGameStartedEvent, started);

    log::get(kProcessLogTarget)
        ->info("Game launched: PID={}, channel={}, version={}, session={}, env={}, ram={}MB, "
               "zoom={}, multi_instance={}, clients={}",
               pid, launch.channel, launch.version, launch.session_id.has_value(),
               launch.server_env.value_or("live"), launch.ram_mb, launch.zoom,
               launch.allow_multi_instance, *count);

    // Gives up ownership of the process handle, so child must not be used after this. The
    // watcher's task keeps a reference to app, which has to outlive it.
    spawn_watcher(app, std::move(*child), pid);
    return pid;
}

} // namespace vx::launcher
