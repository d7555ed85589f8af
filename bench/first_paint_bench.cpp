// Start to first paint of the real launcher: from starting the process until the page reports
// its first painted frame (a test-build hook). Run it under a display, for example
// `dbus-run-session -- xvfb-run -a build/bench/first_paint_bench`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

void first_paint(benchmark::State &state) {
#ifndef VX_LAUNCHER_PATH
    state.SkipWithError("needs a test build (-DVX_TEST_BUILD=ON)");
    return;
#else
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    std::random_device rd;
    fs::path root = fs::temp_directory_path() / ("vx-bench-" + std::to_string(rd()));
    for (auto _ : state) {
        fs::remove_all(root);
        for (auto sub : {"home", "data", "runtime"})
            fs::create_directories(root / sub);
        chmod((root / "runtime").c_str(), 0700);
        auto marker = root / "painted";
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("HOME=" + (root / "home").string());
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
        env.push_back("VX_TEST_FIRST_PAINT_FILE=" + marker.string());
        env.push_back("NO_AT_BRIDGE=1");
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(VX_LAUNCHER_PATH), nullptr};

        auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the launcher");
            break;
        }
        bool painted = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            if (fs::exists(marker)) {
                painted = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!painted) {
            state.SkipWithError("the launcher never painted");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    fs::remove_all(root);
#endif
}

BENCHMARK(first_paint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
