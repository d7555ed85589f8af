// Channel manifests at their byte limit (just under 32 MiB) in hostile and ordinary shapes: the
// time and the most heap memory each takes, (1) to read the text alone, as the launcher reads it
// for one channel, and (2) for the remote install-state check's whole road: the fetch from a
// loopback server (cpp-httplib in this process, the body in memory), the decoding, the reading
// and the comparison of the target with a folder that does not exist. Memory is what this
// process's operator new holds at most during a run beyond what it held before (every thread,
// the server's included), also as a multiple of the text. Goal: each check within its 10-second
// limit, its memory a small multiple of the text. Usage: manifest_bench [--runs N] [--only TEXT].
// Built by scripts/bench.sh, never run by CI.
#include "bench/bench_support.h"
#include "commands/patch/install_checks.h"
#include "lib/logging.h"
#include "patcher/manifest_fetch.h"

#include <httplib.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <fmt/format.h>
#include <map>
#include <new>

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

} // namespace

void *operator new(std::size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    auto live = g_live += static_cast<std::int64_t>(malloc_usable_size(block));
    auto peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void operator delete(void *block) noexcept {
    if (block != nullptr)
        g_live -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
    operator delete(block);
}

using namespace vx;

namespace {

constexpr std::size_t kTextBytes = patcher::kMaxManifestBytes - 1024;

// `head`, then `item` with commas between until the text is nearly kTextBytes, then `tail`.
std::string repeated(const std::string &head, const std::string &item, const std::string &tail) {
    std::string text = head;
    text.reserve(kTextBytes);
    while (text.size() + item.size() + 1 + tail.size() < kTextBytes) {
        text += item;
        text += ',';
    }
    text.back() = ' ';
    return text + tail;
}

std::string entries(std::size_t name_length, bool ordinary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text = R"({"updatedAt":"2026-12-18T10:00:00Z","files":[)";
    text.reserve(kTextBytes);
    for (std::size_t i = 0;; ++i) {
        std::string name(name_length, 'a');
        for (std::size_t n = i, k = 0; k < name_length; ++k, n /= 52)
            name[k] = kLetters[n % 52];
        std::string entry =
            ordinary ? fmt::format(R"({{"name":"data/{}.pak","url":"https://cdn.example/live/)"
                                   R"(data/{}.pak","size":{},"md5":"{:032x}"}},)",
                                   name, name, 1000 + i, i)
                     : fmt::format(R"(["{}","u"],)", name);
        if (text.size() + entry.size() + 2 > kTextBytes)
            break;
        text += entry;
    }
    text.back() = ']';
    return text + "}";
}

struct Shape {
    std::string name;
    std::string text;
};

std::vector<Shape> shapes() {
    return {
        {"empty arrays", repeated(R"({"files":[)", "[]", "]}")},
        {"zeros", repeated(R"({"files":[)", "0", "]}")},
        {"deep nesting", R"({"files":)" + std::string(kTextBytes - 12, '[') + "]}"},
        {"huge string", R"({"files":[{"name":")" + std::string(kTextBytes - 24, 'n') + "\"}]}"},
        {"blanks", R"({"files":[)" + std::string(kTextBytes - 12, ' ') + "]}"},
        {"tiny entries", entries(4, false)},
        {"ordinary entries", entries(8, true)},
    };
}

// Serves each shape at "/<index>/manifest.json" from memory.
class ManifestServer {
public:
    explicit ManifestServer(const std::vector<Shape> &all) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto body = std::make_shared<const std::string>(all[i].text);
            server_.Get(fmt::format("/{}/manifest.json", i), [body](const httplib::Request &,
                                                                    httplib::Response &res) {
                res.set_content_provider(
                    body->size(), "application/json",
                    [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                        return sink.write(body->data() + offset,
                                          std::min<std::size_t>(length, 1 << 20));
                    });
            });
        }
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ManifestServer() {
        server_.stop();
        thread_.join();
    }
    std::string base(std::size_t index) const {
        return fmt::format("http://127.0.0.1:{}/{}", port_, index);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct Memory {
    std::int64_t most = 0;
    std::string outcome;
};

// One measured run: its time, the heap it held at most beyond what was held before, and what it
// answered (cut short).
template <class Work> std::optional<bench::Sample> measure(Memory &memory, Work &&work) {
    ::malloc_trim(0);
    auto before = g_live.load();
    g_peak = before;
    auto cpu = bench::process_cpu_seconds();
    auto start = bench::Clock::now();
    std::string outcome = work();
    bench::Sample sample{bench::seconds_since(start), bench::process_cpu_seconds() - cpu};
    memory.most = std::max(memory.most, g_peak.load() - before);
    memory.outcome = outcome.substr(0, 90);
    return sample;
}

} // namespace

int main(int argc, char **argv) {
    auto options = bench::parse_options(argc, argv, 3);
    log::set_stdout_enabled(false);
    for (auto name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
    bench::ScratchDir scratch("vx-manifest-bench");
    auto all = shapes();
    ManifestServer server(all);
    std::map<std::string, Memory> memory;
    std::vector<bench::Side> sides;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto &shape = all[i];
        auto bytes = static_cast<double>(shape.text.size());
        sides.push_back({"read " + shape.name,
                         "parse_updater_manifest of the text in memory for the channel LIVE",
                         [&, i](int) {
                             return measure(memory["read " + all[i].name], [&] {
                                 auto read = patcher::parse_updater_manifest(
                                     all[i].text, {.channel = "LIVE", .in_time = {}});
                                 return read ? fmt::format("{} entries", read->files.size())
                                             : read.error().message;
                             });
                         },
                         bytes});
        sides.push_back({"check " + shape.name,
                         "check_install_state_remote for LIVE against a folder that does not "
                         "exist: the fetch on loopback, decoding, reading, the target's files",
                         [&, i](int) {
                             return measure(memory["check " + all[i].name], [&] {
                                 ::setenv("UPDATER_API_URL", server.base(i).c_str(), 1);
                                 auto state = commands::patch::check_install_state_remote(
                                     "LIVE", (scratch.path() / "absent").string(), std::nullopt);
                                 return state ? fmt::format("{} files, {}", state->total_files,
                                                            state->state)
                                              : state.error();
                             });
                         },
                         bytes});
    }
    bench::print_machine(options.runs);
    if (!bench::run_alternating(sides, options))
        return 1;
    bench::print_sides(sides);

    std::printf("\n%-28s %12s %10s   %s\n", "side", "most heap", "x text", "outcome");
    for (const auto &side : sides) {
        const auto &m = memory[side.name];
        std::printf("%-28s %8.1f MiB %9.2f x   %s\n", side.name.c_str(), m.most / 1048576.0,
                    m.most / side.bytes, m.outcome.c_str());
    }
    std::printf("\nGoal: every check within 10 s (the check's limit), its memory a small multiple "
                "of the text.\n");
    bool met = true;
    for (const auto &side : sides)
        if (side.name.starts_with("check ") && bench::summarize(side.times).max > 10.0)
            met = false;
    std::printf("Time goal %s (slowest check run against 10 s).\n", met ? "met" : "NOT met");
    return 0;
}
