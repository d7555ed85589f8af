// Patch speed: start_patch installs a fresh copy of a generated release (2,000 files, 1,044 MiB)
// from a loopback server (cpp-httplib in this process, the files in memory), alternating run by
// run with curl fetching the same files from the same server, curl piping them into md5sum, curl
// writing each file and md5sum then digesting each (the launcher's work done by the two tools),
// and `openssl speed` of MD5 on one core for as long as the launcher took. Each side's wall-clock
// time and its processor time: this process's (every thread, the server's included) and that of
// the processes it started. The release is listed twice: with MD5 digests, as the
// update server publishes them, and with SHA-256 digests (the "TC" channel). Every run installs
// into new folders with an application of its own; every file made is removed.
// Usage: patch_bench [--runs N] [--only TEXT] [--files small|large]. Built by scripts/bench.sh,
// never run by CI.
#include "bench/bench_support.h"
#include "commands/patch/patch_commands.h"
#include "lib/app_handle.h"
#include "lib/logging.h"
#include "patcher/staging.h"
#include "shell/shared_state.h"
#include "store/store.h"

#include <httplib.h>

#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using namespace vx;

namespace {

constexpr int kSmallFiles = 1950;
constexpr std::size_t kSmallBytes = 128 * 1024;
constexpr int kLargeFiles = 50;
constexpr std::size_t kLargeBytes = 16 * 1024 * 1024;

// Which files of the release are served: all, or (`--files small|large`) only the small ones
// (the cost of each file: request, folders, rename) or only the large ones (streaming speed).
struct FileSet {
    int small = kSmallFiles;
    int large = kLargeFiles;
};

struct Release {
    bench::ScratchDir scratch{"vx-patch-bench"};
    // What the server hands out under /files, kept in memory and written to the socket from
    // there, so that the server is not what limits either side.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> served;
    fs::path curl_files; // "url" and "output" lines for curl
    fs::path curl_urls;  // "url" lines only, for curl | md5sum
    double total_bytes = 0;
    std::size_t file_count = 0;
    httplib::Server server;
    std::thread thread;

    explicit Release(FileSet set) {
        std::mt19937_64 rng(7);
        std::string buffer;
        Json md5_entries = Json::array();
        Json sha256_entries = Json::array();
        std::vector<std::string> paths;
        auto add = [&](const std::string &rel, std::size_t size) {
            buffer.resize(size);
            for (std::size_t i = 0; i + 8 <= size; i += 8) {
                auto v = rng();
                std::memcpy(buffer.data() + i, &v, 8);
            }
            served.emplace(rel, std::make_shared<const std::string>(buffer));
            patcher::StreamDigest md5(patcher::DigestKind::Md5);
            md5.update(buffer);
            md5_entries.push_back(
                {{"name", rel}, {"url", ""}, {"size", size}, {"md5", md5.finish_hex()}});
            patcher::StreamDigest sha256(patcher::DigestKind::Sha256);
            sha256.update(buffer);
            sha256_entries.push_back(
                {{"name", rel}, {"url", ""}, {"size", size}, {"md5", sha256.finish_hex()}});
            paths.push_back(rel);
            total_bytes += static_cast<double>(size);
        };
        for (int i = 0; i < set.small; ++i)
            add(fmt::format("data/{:02}/small{:05}.bin", i % 50, i), kSmallBytes);
        for (int i = 0; i < set.large; ++i)
            add(fmt::format("paks/large{:02}.pak", i), kLargeBytes);
        file_count = paths.size();

        server.Get("/files/(.*)", [this](const httplib::Request &req, httplib::Response &res) {
            auto it = served.find(req.matches[1].str());
            if (it == served.end()) {
                res.status = 404;
                return;
            }
            auto body = it->second;
            res.set_content_provider(
                body->size(), "application/octet-stream",
                [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    return sink.write(body->data() + offset,
                                      std::min<std::size_t>(length, 1 << 20));
                });
        });
        // One connection serves the whole run, as a CDN's would (cpp-httplib closes it after five
        // requests otherwise).
        server.set_keep_alive_max_count(1'000'000);
        int port = server.bind_to_any_port("127.0.0.1");
        auto origin = fmt::format("http://127.0.0.1:{}", port);
        curl_files = scratch.path() / "curl-files.config";
        curl_urls = scratch.path() / "curl-urls.config";
        std::ofstream files(curl_files), urls(curl_urls);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto url = origin + "/files/" + paths[i];
            md5_entries[i]["url"] = url;
            sha256_entries[i]["url"] = url;
            files << "url = \"" << url << "\"\noutput = \"" << paths[i] << "\"\n";
            urls << "url = \"" << url << "\"\n";
        }
        auto serve_manifest = [&](const std::string &path, const Json &list) {
            auto text =
                Json{{"version", "1"}, {"files", list}, {"updatedAt", "2025-06-01T00:00:00Z"}}
                    .dump();
            server.Get(path, [text](const httplib::Request &, httplib::Response &res) {
                res.set_content(text, "application/json");
            });
        };
        serve_manifest("/updater/manifest.json", md5_entries);
        serve_manifest("/updater/manifest-tc.json", sha256_entries);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::setenv("UPDATER_API_URL", (origin + "/updater").c_str(), 1);
    }
    ~Release() {
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    fs::path run_folder(int run, std::string_view side) const {
        return scratch.path() / fmt::format("run-{}-{}", run, side);
    }
};

void remove_folder(const fs::path &path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The processor time of this process (every thread: the launcher's and the loopback server's)
// and of every child process that ended since `start` (ended children are counted once waited
// for), in seconds.
struct CpuClock {
    double self = bench::process_cpu_seconds();
    double children = children_cpu_seconds();

    static double children_cpu_seconds() {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec * 1e-6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    double elapsed() const {
        return bench::process_cpu_seconds() - self + children_cpu_seconds() - children;
    }
};

// start_patch into a new folder, with an application whose folders are new too.
std::optional<bench::Sample> start_patch(const Release &r, const char *channel, int run) {
    auto root = r.run_folder(run, channel);
    std::optional<bench::Sample> time;
    {
        AppHandle app(
            AppInfo{}, platform::user_dirs_under(root / "home", "com.vexmoor.launcher"),
            [](std::string_view, const Json &) { return true; }, std::make_shared<TaskRuntime>(2));
        store::install_store_facility(app);
        shell::manage_shared_state(app);
        auto start = bench::Clock::now();
        CpuClock cpu;
        auto done = commands::patch::start_patch(app, channel, (root / "install").string());
        if (done)
            time = bench::Sample{bench::seconds_since(start), cpu.elapsed()};
        else
            std::fprintf(stderr, "start_patch: %s\n", done.error().c_str());
    }
    remove_folder(root);
    return time;
}

// Runs `command` with /bin/sh; `cleanup` is removed afterwards, untimed.
std::optional<bench::Sample> run_command(const std::string &command, const fs::path &cleanup = {}) {
    auto start = bench::Clock::now();
    CpuClock cpu;
    int status = std::system(command.c_str());
    bench::Sample sample{bench::seconds_since(start), cpu.elapsed()};
    if (!cleanup.empty())
        remove_folder(cleanup);
    if (status != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return std::nullopt;
    }
    return sample;
}

} // namespace

int main(int argc, char **argv) {
    FileSet set;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            std::string_view which = argv[++i];
            if (which == "small") {
                set.large = 0;
            } else if (which == "large") {
                set.small = 0;
            } else {
                std::fprintf(stderr, "--files takes small or large\n");
                return 2;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    auto options = bench::parse_options(static_cast<int>(args.size()), args.data(), 5);
    log::set_stdout_enabled(false);
    // Straight to the loopback server: no proxy from the environment.
    for (auto name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
    std::fprintf(stderr, "generating the release...\n");
    Release r(set);
    const std::string curl = "curl -sS --fail --noproxy '*' ";
    // How long the launcher's MD5 run last took: as long as openssl runs.
    double md5_seconds = 1;

    std::vector<bench::Side> sides{
        {"launcher MD5",
         "start_patch on the channel with MD5 digests into a new folder: manifest, plan, per file "
         "the on-disk check, request, write to <file>.tmp, digest, comparison, rename, zone-mark "
         "removal; session and state files",
         [&](int run) {
             auto sample = start_patch(r, "LIVE", run);
             if (sample)
                 md5_seconds = sample->wall;
             return sample;
         },
         r.total_bytes},
        {"launcher SHA-256", "the same on the channel with SHA-256 digests",
         [&](int run) { return start_patch(r, "TC", run); }, r.total_bytes},
        {"curl",
         "one curl process fetching every file over one connection into a new folder (no digest)",
         [&](int run) {
             auto dir = r.run_folder(run, "curl");
             return run_command(curl + fmt::format("--create-dirs --output-dir '{}' -K '{}'",
                                                   dir.string(), r.curl_files.string()),
                                dir);
         },
         r.total_bytes},
        {"curl | md5sum",
         "one curl process fetching every file over one connection into a pipe, md5sum digesting "
         "it in a second process (nothing written)",
         [&](int) {
             return run_command(curl +
                                fmt::format("-K '{}' | md5sum > /dev/null", r.curl_urls.string()));
         },
         r.total_bytes},
        {"curl, md5sum each",
         "the same work as the launcher's: one curl process fetching every file over one "
         "connection into a file of its own in a new folder, then md5sum reading and digesting "
         "each of those files (from the page cache) in one more process; one after the other",
         [&](int run) {
             auto dir = r.run_folder(run, "each");
             return run_command(
                 curl + fmt::format("--create-dirs --output-dir '{0}' -K '{1}' && cd '{0}' && "
                                    "find . -type f -print0 | xargs -0 md5sum > /dev/null",
                                    dir.string(), r.curl_files.string()),
                 dir);
         },
         r.total_bytes},
        {"openssl speed md5", bench::kOpensslSpeedIncludes,
         [&](int) { return bench::openssl_speed("md5", r.total_bytes, md5_seconds); },
         r.total_bytes},
    };
    std::printf("release: %zu files (%d of %zu KiB, %d of %zu MiB), %.0f MiB, served from memory "
                "by cpp-httplib on 127.0.0.1 in this process\n",
                r.file_count, set.small, kSmallBytes / 1024, set.large, kLargeBytes / 1048576,
                r.total_bytes / 1048576);
    bench::print_machine(options.runs);
    if (!bench::run_alternating(sides, options))
        return 1;
    bench::print_sides(sides);
    // The launcher runs on several threads (transfer, writer, digest) beside the server's, curl on
    // one, `curl | md5sum` in two processes and openssl speed on one core: the goals compare the
    // work done, processor time, every thread and process counted. Against openssl speed the
    // launcher's side also counts the loopback server and the kernel's receiving and writing,
    // which openssl does not do: a reference, no goal.
    std::printf("\nprocessor time (the goals):\n");
    bench::print_ratio(sides, "launcher MD5", "curl | md5sum", ">= 100 %", true);
    bench::print_ratio(sides, "launcher SHA-256", "curl", ">= 90 %", true);
    bench::print_ratio(sides, "launcher MD5", "curl, md5sum each", {}, true);
    bench::print_ratio(sides, "launcher MD5", "openssl speed md5", {}, true);
    std::printf("\nwall-clock time (sides of different numbers of threads: no goal):\n");
    bench::print_ratio(sides, "launcher MD5", "curl | md5sum");
    bench::print_ratio(sides, "launcher MD5", "curl, md5sum each");
    bench::print_ratio(sides, "launcher SHA-256", "curl");
    bench::print_ratio(sides, "launcher MD5", "curl");
    bench::print_ratio(sides, "launcher MD5", "openssl speed md5");
    return 0;
}
