// Verification throughput on a generated installation (many small files and a few large ones),
// compared in the same run with `openssl dgst -sha256` and `md5sum` reading the same files.
// Prints the ratios at the end. Built with the project, never run by CI.
#include "lib/app_handle.h"
#include "lib/logging.h"
#include "patcher/staging.h"
#include "verifier/scanner.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;
using namespace vx;

namespace {

constexpr int kSmallFiles = 10000;
constexpr std::size_t kSmallBytes = 8 * 1024;
constexpr int kLargeFiles = 20;
constexpr std::size_t kLargeBytes = 32 * 1024 * 1024;

struct Fixture {
    fs::path dir;
    fs::path list; // NUL-separated paths for xargs
    patcher::Manifest sha256;
    patcher::Manifest md5;
    std::uint64_t total_bytes = 0;

    Fixture() {
        dir = fs::temp_directory_path() /
              ("vx-verify-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        std::mt19937_64 rng(42);
        std::string buffer;
        std::ofstream paths(dir / "files.list", std::ios::binary);
        auto add = [&](const std::string &rel, std::size_t size) {
            buffer.resize(size);
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                auto v = rng();
                std::memcpy(buffer.data() + i, &v, 8);
            }
            fs::create_directories((dir / "install" / rel).parent_path());
            std::ofstream(dir / "install" / rel, std::ios::binary)
                .write(buffer.data(), static_cast<std::streamsize>(size));
            auto digest = [&](const EVP_MD *md) {
                patcher::StreamDigest d(md == EVP_md5() ? patcher::DigestKind::Md5
                                                        : patcher::DigestKind::Sha256);
                d.update(buffer);
                return d.finish_hex();
            };
            sha256.files.push_back({rel, size, digest(EVP_sha256()), {}});
            md5.files.push_back({rel, size, digest(EVP_md5()), {}});
            auto full = (dir / "install" / rel).string();
            paths.write(full.c_str(), static_cast<std::streamsize>(full.size() + 1));
            total_bytes += size;
        };
        for (int i = 0; i < kSmallFiles; ++i)
            add(fmt::format("data/{:02}/small{:05}.bin", i % 100, i), kSmallBytes);
        for (int i = 0; i < kLargeFiles; ++i)
            add(fmt::format("paks/large{:02}.pak", i), kLargeBytes);
        list = dir / "files.list";
        sha256.channel = md5.channel = "LIVE";
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

AppHandle &app() {
    static AppHandle handle(
        AppInfo{}, platform::user_dirs_under(fs::temp_directory_path(), "vx-bench"),
        [](std::string_view, const Json &) { return true; }, std::make_shared<TaskRuntime>(1));
    return handle;
}

void verify(benchmark::State &state, const patcher::Manifest &manifest) {
    auto &f = fixture();
    std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto report = verifier::verify_install_files(manifest, f.dir / "install", cancel, app());
        if (report.ok_files != manifest.files.size())
            state.SkipWithError("verification failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total_bytes));
}

void run_tool(benchmark::State &state, const char *tool) {
    auto &f = fixture();
    auto command = fmt::format("xargs -0 -a '{}' {} > /dev/null", f.list.string(), tool);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("tool failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total_bytes));
}

void BM_VerifySha256(benchmark::State &s) {
    verify(s, fixture().sha256);
}
void BM_OpensslDgstSha256(benchmark::State &s) {
    run_tool(s, "openssl dgst -sha256");
}
void BM_VerifyMd5(benchmark::State &s) {
    verify(s, fixture().md5);
}
void BM_Md5sum(benchmark::State &s) {
    run_tool(s, "md5sum");
}

BENCHMARK(BM_VerifySha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpensslDgstSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps each benchmark's real time so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0; // ms per iteration
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    log::set_stdout_enabled(false);
    benchmark::Initialize(&argc, argv);
    fixture(); // generate outside the timed runs
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *ours, const char *theirs) {
        auto a = reporter.seconds.find(ours), b = reporter.seconds.find(theirs);
        if (a == reporter.seconds.end() || b == reporter.seconds.end())
            return;
        std::printf("%s throughput = %.1f%% of %s\n", ours, 100.0 * b->second / a->second, theirs);
    };
    std::printf("installation: %d files of %zu bytes and %d of %zu bytes (%.0f MiB)\n", kSmallFiles,
                kSmallBytes, kLargeFiles, kLargeBytes, fixture().total_bytes / 1048576.0);
    ratio("BM_VerifySha256/iterations:5/real_time", "BM_OpensslDgstSha256/iterations:5/real_time");
    ratio("BM_VerifyMd5/iterations:5/real_time", "BM_Md5sum/iterations:5/real_time");
    benchmark::Shutdown();
}
