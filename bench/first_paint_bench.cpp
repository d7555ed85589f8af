// Start to first paint: the launcher (a test build, which reports the page's first paint) against
// a bare GTK + WebKitGTK window showing the same built page. Each run gives both programs fresh
// per-user folders and launches each twice: cold (empty folders) and warm (the folders the cold
// launch left). Every launch runs in a process group of its own, which is ended as a whole. Web
// requests go to a proxy on loopback that refuses them. Run it under a display, for example
// `bash scripts/bench.sh first_paint_bench` (which starts Xvfb and a session bus when there is
// no display). Usage: first_paint_bench [--runs N]. Built by scripts/bench.sh, never run by CI.
#include "bench/bench_support.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace vx;

namespace {

constexpr auto kPaintTimeLimit = std::chrono::seconds(30);

// Ends every process of the group `group` (the started program and the web view's processes)
// and reaps them; this process is their subreaper, so none is left behind.
void end_group(pid_t group) {
    auto gone = [&] {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        return ::kill(-group, 0) != 0 && errno == ESRCH;
    };
    ::kill(-group, SIGTERM);
    auto until = bench::Clock::now() + std::chrono::seconds(3);
    while (!gone() && bench::Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!gone()) {
        ::kill(-group, SIGKILL);
        while (!gone())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Starts `argv` with `env` in a new process group and answers the time until `marker` appears.
std::optional<double> launch(const std::vector<std::string> &argv, bench::Environment env,
                             const fs::path &marker) {
    fs::remove(marker);
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 ||
        ::inotify_add_watch(watch, marker.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::perror("inotify");
        return std::nullopt;
    }
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    auto envp = env.pointers();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    // What the programs print would mix with the report.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    auto start = bench::Clock::now();
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(spawned));
        ::close(watch);
        return std::nullopt;
    }
    std::optional<double> painted;
    bool exited = false;
    while (!painted && !exited && bench::Clock::now() - start < kPaintTimeLimit) {
        pollfd p{watch, POLLIN, 0};
        ::poll(&p, 1, 50);
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        if (fs::exists(marker))
            painted = bench::seconds_since(start);
        else
            exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
    }
    ::close(watch);
    end_group(pid);
    if (!painted)
        std::fprintf(stderr, "%s %s\n", args[0],
                     exited ? "ended before its first paint" : "never painted");
    return painted;
}

} // namespace

int main(int argc, char **argv) {
    auto options = bench::parse_options(argc, argv, 10);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (scripts/bench.sh starts Xvfb)\n");
        return 1;
    }
    // Web-view processes left without a parent come to this process, which reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    bench::ScratchDir scratch("vx-first-paint-bench");
    bench::RefusingProxy proxy;

    struct Program {
        std::string name;
        std::vector<std::string> argv;
        bench::Side cold, warm;
    };
    const std::string cold = "cold: from starting the process to the page's first paint, with "
                             "fresh, empty per-user folders (no web cache, no saved state); "
                             "system libraries are in the page cache after the first run";
    const std::string warm = "warm: the same, started again with the folders the cold launch left";
    std::vector<Program> programs{
        {"launcher", {VX_LAUNCHER_PATH}, {}, {}},
        {"bare window", {VX_BARE_WINDOW_PATH, VX_WEB_DIST, ""}, {}, {}},
    };
    for (auto &p : programs) {
        p.cold.name = p.name + " cold";
        p.cold.includes = p.name == "launcher"
                              ? "the launcher (single instance, state, tray, page served from "
                                "memory); " + cold
                              : "GTK window + WebKitGTK view, page read from disk; " + cold;
        p.warm.name = p.name + " warm";
        p.warm.includes = warm;
    }

    bench::print_machine(options.runs);
    for (int r = 0; r < options.runs; ++r) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            auto &p = programs[(r + k) % programs.size()];
            auto root = scratch.path() / fmt::format("run-{}-{}", r, k);
            auto marker = root / "painted";
            bench::Environment env;
            env.use_fresh_user_folders(root);
            env.use_proxy(proxy.url());
            env.set("NO_AT_BRIDGE", "1");
            env.set("VX_TEST_FIRST_PAINT_FILE", marker.string());
            auto args = p.argv;
            if (p.name != "launcher")
                args.back() = marker.string();
            for (auto *side : {&p.cold, &p.warm}) {
                auto time = launch(args, env, marker);
                if (!time)
                    return 1;
                side->times.push_back(*time);
                std::fprintf(stderr, "  run %d/%d %-20s %8.1f ms\n", r + 1, options.runs,
                             side->name.c_str(), *time * 1000);
            }
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
    std::vector<bench::Side> sides{programs[0].cold, programs[1].cold, programs[0].warm,
                                   programs[1].warm};
    bench::print_sides(sides);
    std::printf("\n");
    bench::print_time_ratio(sides[0], sides[1]);
    bench::print_time_ratio(sides[2], sides[3]);
    std::printf("requests refused by the loopback proxy: %d\n", proxy.connections());
    return 0;
}
