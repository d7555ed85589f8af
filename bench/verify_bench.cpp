// Verification speed against the raw single-core speed of its digest: the scan of a generated
// installation in the page cache (6,000 files, 1,969 MiB: the shape of a 12,000-file, 4.2 GB game
// installation at half its size) with MD5 and with SHA-256 digests, alternating run by run with
// `openssl speed` of the same digest on one core.
// Usage: verify_bench [--runs N]. Built by scripts/bench.sh, never run by CI.
#include "bench/bench_support.h"
#include "lib/app_handle.h"
#include "lib/logging.h"
#include "patcher/staging.h"
#include "verifier/scanner.h"

#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <memory>
#include <random>

using namespace vx;
namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 5900;
constexpr std::size_t kSmallBytes = 64 * 1024;
constexpr int kLargeFiles = 100;
constexpr std::size_t kLargeBytes = 16 * 1024 * 1024;

struct Fixture {
    bench::ScratchDir scratch{"vx-verify-bench"};
    fs::path install = scratch.path() / "install";
    patcher::Manifest md5;
    patcher::Manifest sha256;
    double total_bytes = 0;

    Fixture() {
        std::mt19937_64 rng(42);
        std::string buffer;
        auto add = [&](const std::string &rel, std::size_t size) {
            buffer.resize(size);
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                auto v = rng();
                std::memcpy(buffer.data() + i, &v, 8);
            }
            fs::create_directories((install / rel).parent_path());
            std::ofstream(install / rel, std::ios::binary)
                .write(buffer.data(), static_cast<std::streamsize>(size));
            auto digest = [&](patcher::DigestKind kind) {
                patcher::StreamDigest d(kind);
                d.update(buffer);
                return d.finish_hex();
            };
            md5.files.push_back({rel, size, digest(patcher::DigestKind::Md5), {}});
            sha256.files.push_back({rel, size, digest(patcher::DigestKind::Sha256), {}});
            total_bytes += static_cast<double>(size);
        };
        // Small and large files interleaved, as an installation lists them.
        for (int i = 0, large = 0; i < kSmallFiles; ++i) {
            add(fmt::format("data/{:02}/small{:05}.bin", i % 100, i), kSmallBytes);
            if (i % (kSmallFiles / kLargeFiles) == 0 && large < kLargeFiles)
                add(fmt::format("paks/large{:03}.pak", large++), kLargeBytes);
        }
        md5.channel = sha256.channel = "LIVE";
    }
};

// One verification of the whole installation, with an application of its own in fresh folders.
std::optional<bench::Sample> verify_once(const Fixture &f, const patcher::Manifest &manifest, int run) {
    auto home = f.scratch.path() / fmt::format("run-{}", run);
    std::uint64_t events = 0;
    AppHandle app(
        AppInfo{}, platform::user_dirs_under(home, "com.vexmoor.launcher"),
        [&events](std::string_view, const Json &) {
            ++events;
            return true;
        },
        std::make_shared<TaskRuntime>(1));
    std::atomic<bool> cancel{false};
    auto start = bench::Clock::now();
    double cpu_start = bench::thread_cpu_seconds();
    auto report = verifier::verify_install_files(manifest, f.install, cancel, app);
    bench::Sample sample{bench::seconds_since(start), bench::thread_cpu_seconds() - cpu_start};
    std::error_code ec;
    fs::remove_all(home, ec);
    if (report.ok_files != manifest.files.size() || events < manifest.files.size()) {
        std::fprintf(stderr, "verification found %zu of %zu files good\n",
                     static_cast<std::size_t>(report.ok_files), manifest.files.size());
        return std::nullopt;
    }
    return sample;
}

} // namespace

int main(int argc, char **argv) {
    auto options = bench::parse_options(argc, argv, 7);
    log::set_stdout_enabled(false);
    std::fprintf(stderr, "generating the installation...\n");
    Fixture f;
    // Warm the page cache: every side reads files already in memory.
    if (!verify_once(f, f.md5, -1) || !verify_once(f, f.sha256, -2))
        return 1;

    const std::string scan = "verify_install_files over the installation in the page cache: per "
                             "file the size check, open, reads, digest, comparison and progress "
                             "events (to an emitter that only counts them)";
    std::vector<bench::Side> sides{
        {"verify MD5", scan, [&](int run) { return verify_once(f, f.md5, run); }, f.total_bytes},
        {"openssl speed md5", bench::kOpensslSpeedIncludes,
         [&](int) { return bench::openssl_speed("md5", f.total_bytes); }, f.total_bytes},
        {"verify SHA-256", scan, [&](int run) { return verify_once(f, f.sha256, run); },
         f.total_bytes},
        {"openssl speed sha256", bench::kOpensslSpeedIncludes,
         [&](int) { return bench::openssl_speed("sha256", f.total_bytes); }, f.total_bytes},
    };
    std::printf("installation: %zu files (%d of %zu KiB, %d of %zu MiB), %.0f MiB\n",
                f.md5.files.size(), kSmallFiles, kSmallBytes / 1024, kLargeFiles,
                kLargeBytes / 1048576, f.total_bytes / 1048576);
    bench::print_machine(options.runs);
    if (!bench::run_alternating(sides, options))
        return 1;
    bench::print_sides(sides);
    std::printf("\n");
    bench::print_ratio(sides, "verify MD5", "openssl speed md5", ">= 90 %");
    bench::print_ratio(sides, "verify SHA-256", "openssl speed sha256", ">= 90 %");
    bench::print_ratio(sides, "verify MD5", "openssl speed md5", ">= 90 %", true);
    bench::print_ratio(sides, "verify SHA-256", "openssl speed sha256", ">= 90 %", true);
    return 0;
}
