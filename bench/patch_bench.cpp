// Patch throughput: start_patch installs a fresh copy of a generated release (2,000 files, about
// 1 GiB) from a loopback server, compared in the same run with one `curl` process fetching the same
// files from the same server into a folder. The release is listed twice: with MD5 digests, as the
// update server publishes them, and with SHA-256 digests (the "TC" manifest), which this CPU
// computes faster than loopback delivers. Prints the ratios at the end and removes every file it
// made. Built with the project, never run by CI.
#include "commands/patch/patch_commands.h"
#include "lib/app_handle.h"
#include "lib/logging.h"
#include "lib/shared_state.h"
#include "patcher/staging.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace vx;

namespace {

constexpr int kSmallFiles = 1950;
constexpr std::size_t kSmallBytes = 128 * 1024;
constexpr int kLargeFiles = 50;
constexpr std::size_t kLargeBytes = 16 * 1024 * 1024;

struct Release {
    fs::path root;
    fs::path served;  // what the server hands out under /files
    fs::path install; // start_patch's target
    fs::path fetched; // curl's target
    fs::path curl_config;
    std::uint64_t total_bytes = 0;
    std::size_t file_count = 0;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::unique_ptr<AppHandle> app;

    Release() {
        root = fs::temp_directory_path() /
               ("vx-patch-bench-" + std::to_string(std::random_device{}()));
        served = root / "served";
        install = root / "install";
        fetched = root / "curl";
        fs::create_directories(served);

        std::mt19937_64 rng(7);
        std::string buffer;
        Json entries = Json::array();
        Json sha256_entries = Json::array();
        std::vector<std::string> paths;
        auto add = [&](const std::string &rel, std::size_t size) {
            buffer.resize(size);
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                auto v = rng();
                std::memcpy(buffer.data() + i, &v, 8);
            }
            fs::create_directories((served / rel).parent_path());
            std::ofstream(served / rel, std::ios::binary)
                .write(buffer.data(), static_cast<std::streamsize>(size));
            patcher::StreamDigest md5(patcher::DigestKind::Md5);
            md5.update(buffer);
            entries.push_back(
                {{"name", rel}, {"url", ""}, {"size", size}, {"md5", md5.finish_hex()}});
            patcher::StreamDigest sha256(patcher::DigestKind::Sha256);
            sha256.update(buffer);
            sha256_entries.push_back(
                {{"name", rel}, {"url", ""}, {"size", size}, {"md5", sha256.finish_hex()}});
            paths.push_back(rel);
            total_bytes += size;
        };
        for (int i = 0; i < kSmallFiles; ++i)
            add(fmt::format("data/{:02}/small{:05}.bin", i % 50, i), kSmallBytes);
        for (int i = 0; i < kLargeFiles; ++i)
            add(fmt::format("paks/large{:02}.pak", i), kLargeBytes);
        file_count = paths.size();

        server.set_mount_point("/files", served.string());
        port = server.bind_to_any_port("127.0.0.1");
        auto origin = fmt::format("http://127.0.0.1:{}", port);
        std::ofstream config(root / "curl.config");
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto url = origin + "/files/" + paths[i];
            entries[i]["url"] = url;
            sha256_entries[i]["url"] = url;
            config << "url = \"" << url << "\"\noutput = \"" << (fetched / paths[i]).string()
                   << "\"\n";
        }
        curl_config = root / "curl.config";
        auto serve_manifest = [&](const std::string &path, const Json &list) {
            auto text =
                Json{{"version", "1"}, {"files", list}, {"updatedAt", "2025-06-01T00:00:00Z"}}
                    .dump();
            server.Get(path, [text](const httplib::Request &, httplib::Response &res) {
                res.set_content(text, "application/json");
            });
        };
        serve_manifest("/updater/manifest.json", entries);
        serve_manifest("/updater/manifest-tc.json", sha256_entries);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::setenv("UPDATER_API_URL", (origin + "/updater").c_str(), 1);

        app = std::make_unique<AppHandle>(
            AppInfo{}, platform::user_dirs_under(root / "home", "com.vexmoor.launcher"),
            [](std::string_view, const Json &) { return true; }, std::make_shared<TaskRuntime>(2));
        manage_shared_state(*app);
    }
    ~Release() {
        server.stop();
        if (thread.joinable())
            thread.join();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Release &release() {
    static Release r;
    return r;
}

void start_patch(benchmark::State &state, const char *channel) {
    auto &r = release();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(r.install);
        // The session file and the recorded version must not make the next run resume.
        fs::remove_all(r.root / "home");
        state.ResumeTiming();
        auto done = commands::patch::start_patch(*r.app, channel, r.install.string());
        if (!done) {
            state.SkipWithError(done.error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.total_bytes));
}

void BM_StartPatchMd5(benchmark::State &state) {
    start_patch(state, "LIVE");
}
void BM_StartPatchSha256(benchmark::State &state) {
    start_patch(state, "TC");
}

void BM_Curl(benchmark::State &state) {
    auto &r = release();
    auto command = fmt::format("curl -sS --fail --create-dirs -K '{}'", r.curl_config.string());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(r.fetched);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.total_bytes));
}

BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartPatchMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartPatchSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's real time so the ratio can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &run : runs)
            ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    log::set_stdout_enabled(false);
    benchmark::Initialize(&argc, argv);
    release(); // generate outside the timed runs
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("release: %zu files, %.0f MiB\n", release().file_count,
                release().total_bytes / 1048576.0);
    auto curl = reporter.ms.find("BM_Curl/iterations:3/real_time");
    for (const char *ours : {"BM_StartPatchMd5", "BM_StartPatchSha256"}) {
        auto it = reporter.ms.find(std::string(ours) + "/iterations:3/real_time");
        if (it != reporter.ms.end() && curl != reporter.ms.end())
            std::printf("%s throughput = %.1f%% of curl's\n", ours,
                        100.0 * curl->second / it->second);
    }
    benchmark::Shutdown();
}
