// Verification speed against the raw single-core speed of its digest: the scan of a generated
// installation (6,000 files, 1,969 MiB: the shape of a 12,000-file, 4.2 GB game installation at
// half its size) with MD5 and with SHA-256 digests, alternating run by run with `openssl speed`
// of the same digest on one core for as long as the scan took, and the same scans cold (the
// installation dropped from the page cache first). The ratios compare processor time: the
// scan's whole process (its reading and digesting threads and every other) against openssl's.
// Usage: verify_bench [--runs N] [--only TEXT]. Built by scripts/bench.sh, never run by CI.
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
    std::vector<fs::path> files;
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
            files.push_back(install / rel);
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

// One verification of the whole installation, with an application of its own in fresh folders;
// `cold` drops the installation from the page cache first. The processor time is the whole
// process's: the scan's thread and the reader thread it starts.
std::optional<bench::Sample> verify_once(const Fixture &f, const patcher::Manifest &manifest,
                                         int run, bool cold = false) {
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
    if (cold)
        bench::drop_from_page_cache(f.files);
    auto start = bench::Clock::now();
    double cpu_start = bench::process_cpu_seconds();
    auto report = verifier::verify_install_files(manifest, f.install, cancel, app);
    bench::Sample sample{bench::seconds_since(start), bench::process_cpu_seconds() - cpu_start};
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
    // Warm the page cache: the warm sides read files already in memory. The scans' times set how
    // long openssl runs until the scans have run themselves.
    auto md5_warm = verify_once(f, f.md5, -1);
    auto sha256_warm = verify_once(f, f.sha256, -2);
    if (!md5_warm || !sha256_warm)
        return 1;
    double md5_seconds = md5_warm->wall, sha256_seconds = sha256_warm->wall;
    auto timed = [](double &last, std::optional<bench::Sample> sample) {
        if (sample)
            last = sample->wall;
        return sample;
    };

    const std::string scan = "verify_install_files over the installation in the page cache: per "
                             "file the size check, open, reads, digest, comparison and progress "
                             "events (to an emitter that only counts them); processor time of "
                             "every thread of the run";
    const std::string scan_cold = "the same with the installation dropped from the page cache "
                                  "first (posix_fadvise DONTNEED): read from the disk";
    std::vector<bench::Side> sides{
        {"verify MD5", scan,
         [&](int run) { return timed(md5_seconds, verify_once(f, f.md5, run)); }, f.total_bytes},
        {"openssl speed md5", bench::kOpensslSpeedIncludes,
         [&](int) { return bench::openssl_speed("md5", f.total_bytes, md5_seconds); },
         f.total_bytes},
        {"verify SHA-256", scan,
         [&](int run) { return timed(sha256_seconds, verify_once(f, f.sha256, run)); },
         f.total_bytes},
        {"openssl speed sha256", bench::kOpensslSpeedIncludes,
         [&](int) { return bench::openssl_speed("sha256", f.total_bytes, sha256_seconds); },
         f.total_bytes},
        {"verify MD5 cold", scan_cold, [&](int run) { return verify_once(f, f.md5, run, true); },
         f.total_bytes},
        {"verify SHA-256 cold", scan_cold,
         [&](int run) { return verify_once(f, f.sha256, run, true); }, f.total_bytes},
    };
    std::printf("installation: %zu files (%d of %zu KiB, %d of %zu MiB), %.0f MiB\n",
                f.md5.files.size(), kSmallFiles, kSmallBytes / 1024, kLargeFiles,
                kLargeBytes / 1048576, f.total_bytes / 1048576);
    bench::drop_from_page_cache(f.files);
    std::printf("cold: after dropping, %.1f %% of the installation's bytes were still in the page "
                "cache\n",
                100 * bench::resident_bytes(f.files) / f.total_bytes);
    bench::print_machine(options.runs);
    if (!bench::run_alternating(sides, options))
        return 1;
    bench::print_sides(sides);
    std::printf("\n");
    // Processor time against processor time: the scan reads on one thread and digests on
    // another, openssl digests on one, so their wall-clock times do not compare.
    std::printf("processor time, every thread of the scan counted, against openssl's:\n");
    bench::print_ratio(sides, "verify MD5", "openssl speed md5", ">= 90 %", true);
    bench::print_ratio(sides, "verify SHA-256", "openssl speed sha256", ">= 90 %", true);
    bench::print_ratio(sides, "verify MD5 cold", "openssl speed md5", {}, true);
    bench::print_ratio(sides, "verify SHA-256 cold", "openssl speed sha256", {}, true);
    return 0;
}
