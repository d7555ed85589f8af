// Start to the first screen: the launcher (a test build, which reports when the page first
// painted its first screen, the sign-in form here) against a bare GTK + WebKitGTK window showing
// the same built page with the launcher's bridge scripts, whose calls it answers at once. Each
// run gives both programs fresh per-user folders and launches each twice: cold (empty folders,
// and the files the program and its web processes map dropped from the page cache first) and
// warm (the folders the cold launch left, everything in memory). Every launch runs in a process
// group of its own, which is ended as a whole. Web requests go to a proxy on loopback that
// refuses them. Run it under a display, for example `bash scripts/bench.sh first_paint_bench`
// (which starts Xvfb and a session bus when there is no display). Usage: first_paint_bench
// [--runs N]. Built by scripts/bench.sh, never run by CI.
#include "bench/bench_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <poll.h>
#include <set>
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

// The regular files that the processes of `group` map: the program, its libraries, the web
// engine's programs and libraries, fonts, caches.
std::vector<fs::path> mapped_files(pid_t group) {
    std::set<std::string> files;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            ::getpgid(std::stoi(name)) != group)
            continue;
        std::ifstream maps(entry.path() / "maps");
        for (std::string line; std::getline(maps, line);) {
            auto slash = line.find('/');
            if (slash == std::string::npos || line.ends_with(" (deleted)"))
                continue;
            std::error_code ec;
            if (fs::is_regular_file(line.substr(slash), ec))
                files.insert(line.substr(slash));
        }
    }
    return {files.begin(), files.end()};
}

// Starts `argv` with `env` in a new process group and answers the time until `marker` appears;
// `mapped`, when given, receives the files the group maps by then.
std::optional<double> launch(const std::vector<std::string> &argv, bench::Environment env,
                             const fs::path &marker, std::vector<fs::path> *mapped = nullptr) {
    fs::remove(marker);
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, marker.parent_path().c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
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
    if (mapped && painted)
        *mapped = mapped_files(pid);
    end_group(pid);
    if (!painted)
        std::fprintf(stderr, "%s %s\n", args[0],
                     exited ? "ended before its first paint" : "never painted");
    return painted;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    bench::Side cold{}, warm{};
    std::vector<fs::path> files{}; // dropped from the page cache before each cold launch
    std::vector<double> left{};    // the share of their bytes still cached after each drop
};

std::vector<Program> make_programs() {
    const std::string cold =
        "from starting the process to the first paint of its first screen (the sign-in "
        "form), with fresh, empty per-user folders (no web cache, no saved state) and the files "
        "the program and its web processes map dropped from the page cache first (pages that "
        "other running processes map stay cached; see below)";
    std::vector<Program> programs{
        {"launcher", {VX_LAUNCHER_PATH}},
        {"bare window", {VX_BARE_WINDOW_PATH, VX_WEB_DIST, ""}},
    };
    programs[0].cold.includes = "the launcher (single instance, state, tray, page served from "
                                "memory, the page's calls answered by the commands); " +
                                cold;
    programs[1].cold.includes = "GTK window + WebKitGTK view, page read from disk, the page's "
                                "calls answered at once with null; " +
                                cold;
    for (auto &p : programs) {
        p.cold.name = p.name + " cold";
        p.warm.name = p.name + " warm";
        p.warm.includes = "the same, started again with the folders the cold launch left "
                          "and every file in memory";
    }
    return programs;
}

// Launches `p` with fresh per-user folders under `root` (kept between the calls), answering the
// time to its first screen; `mapped` receives the files it maps.
std::optional<double> launch_in(const Program &p, const fs::path &root, const std::string &proxy,
                                std::vector<fs::path> *mapped = nullptr) {
    auto marker = root / "painted";
    bench::Environment env;
    env.use_fresh_user_folders(root);
    env.use_proxy(proxy);
    env.set("NO_AT_BRIDGE", "1");
    env.set("VX_TEST_FIRST_PAINT_FILE", marker.string());
    auto args = p.argv;
    if (p.name != "launcher")
        args.back() = marker.string();
    return launch(args, env, marker, mapped);
}

// An unmeasured launch of each program, which finds the files it maps (and, for the bare window,
// reads: the page).
bool find_files(std::vector<Program> &programs, const fs::path &scratch, const std::string &proxy) {
    for (auto &p : programs) {
        auto root = scratch / ("first-" + p.name);
        if (!launch_in(p, root, proxy, &p.files))
            return false;
        std::error_code ec;
        fs::remove_all(root, ec);
        if (p.name != "launcher")
            for (const auto &entry : fs::recursive_directory_iterator(VX_WEB_DIST))
                if (entry.is_regular_file())
                    p.files.push_back(entry.path());
    }
    return true;
}

// One run of one program: a cold launch in new folders, then a warm one in the same folders.
bool run_program(Program &p, const fs::path &root, const std::string &proxy, int run, int runs) {
    for (auto *side : {&p.cold, &p.warm}) {
        if (side == &p.cold) {
            bench::drop_from_page_cache(p.files);
            p.left.push_back(bench::resident_bytes(p.files) / bench::total_bytes(p.files));
        }
        auto time = launch_in(p, root, proxy);
        if (!time)
            return false;
        side->times.push_back(*time);
        std::fprintf(stderr, "  run %d/%d %-20s %8.1f ms\n", run + 1, runs, side->name.c_str(),
                     *time * 1000);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return true;
}

void print_drops(const std::vector<Program> &programs) {
    for (const auto &p : programs) {
        auto left = bench::summarize(p.left);
        std::printf("  %s cold: %zu files (%.0f MiB) dropped before each launch; still cached "
                    "after the drop: %.0f / %.0f / %.0f %% of their bytes (min / median / max)\n",
                    p.name.c_str(), p.files.size(), bench::total_bytes(p.files) / 1048576,
                    100 * left.min, 100 * left.median, 100 * left.max);
    }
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
    auto programs = make_programs();

    bench::print_machine(options.runs);
    if (!find_files(programs, scratch.path(), proxy.url()))
        return 1;
    for (int r = 0; r < options.runs; ++r) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            auto &p = programs[(r + k) % programs.size()];
            auto root = scratch.path() / fmt::format("run-{}-{}", r, k);
            if (!run_program(p, root, proxy.url(), r, options.runs))
                return 1;
        }
    }
    std::vector<bench::Side> sides{programs[0].cold, programs[1].cold, programs[0].warm,
                                   programs[1].warm};
    bench::print_sides(sides);
    print_drops(programs);
    std::printf("\n");
    bench::print_time_ratio(sides[0], sides[1]);
    bench::print_time_ratio(sides[2], sides[3]);
    std::printf("requests refused by the loopback proxy: %d\n", proxy.connections());
    return 0;
}
