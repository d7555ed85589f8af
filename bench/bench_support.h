// What every benchmark shares: sides measured run by run in alternation (so a change in machine
// load moves both sides alike), min / median / max of each side, ratios of paired runs, fresh
// folders for the per-user variables of a started process, and a proxy on loopback that refuses
// every request so that nothing leaves the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

extern char **environ;

namespace vx::bench {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One measured run: its wall-clock time and, where the side can tell, the processor time it
// used (which a busy machine inflates far less than the wall-clock time).
struct Sample {
    double wall = 0;
    double cpu = -1;
};

// One side of a comparison. `run` performs one measured run and answers its sample in seconds
// (or nothing after printing why it failed); `bytes` turns times into throughput when not zero.
struct Side {
    std::string name;
    std::string includes; // what the measured time covers
    std::function<std::optional<Sample>(int run)> run;
    double bytes = 0;
    std::vector<double> times{};     // wall-clock
    std::vector<double> cpu_times{}; // processor time, when every sample had one
};

// The processor time of this whole process, every thread of it (a run's reader threads
// included), in seconds.
inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Summary {
    double min = 0, median = 0, max = 0;
};

inline Summary summarize(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// Common options: --runs N, and --only TEXT (repeatable) to run only the sides whose name holds
// one of the texts (to profile one side; ratios then need both of their sides).
struct Options {
    int runs;
    std::vector<std::string> only{};
};

inline Options parse_options(int argc, char **argv, int default_runs) {
    Options options{default_runs};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            options.only.emplace_back(argv[++i]);
        } else if (arg == "--help") {
            std::printf("usage: %s [--runs N] [--only TEXT]...   (default %d runs of every side)\n",
                        argv[0], default_runs);
            std::exit(0);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

// Runs every side `runs` times. Run r takes the sides in turn, starting with side r mod n, so
// that no side always runs first or right after the same other side.
inline bool run_alternating(std::vector<Side> &sides, const Options &options) {
    if (!options.only.empty())
        std::erase_if(sides, [&](const Side &side) {
            return std::none_of(options.only.begin(), options.only.end(), [&](const auto &text) {
                return side.name.find(text) != std::string::npos;
            });
        });
    const int runs = options.runs;
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            auto &side = sides[(r + k) % sides.size()];
            auto sample = side.run(r);
            if (!sample) {
                std::fprintf(stderr, "%s failed in run %d\n", side.name.c_str(), r + 1);
                return false;
            }
            side.times.push_back(sample->wall);
            if (sample->cpu >= 0)
                side.cpu_times.push_back(sample->cpu);
            std::fprintf(stderr, "  run %d/%d %-28s %9.1f ms\n", r + 1, runs, side.name.c_str(),
                         sample->wall * 1000);
        }
    }
    return true;
}

inline void print_sides(const std::vector<Side> &sides) {
    std::printf("\n%-28s %10s %10s %10s", "side (ms)", "min", "median", "max");
    bool any_bytes = std::any_of(sides.begin(), sides.end(), [](auto &s) { return s.bytes > 0; });
    if (any_bytes)
        std::printf("   %9s %9s %9s", "MiB/s max", "median", "min");
    std::printf("\n");
    for (const auto &side : sides) {
        auto s = summarize(side.times);
        std::printf("%-28s %10.1f %10.1f %10.1f", side.name.c_str(), s.min * 1000, s.median * 1000,
                    s.max * 1000);
        if (side.bytes > 0) {
            double mib = side.bytes / 1048576.0;
            std::printf("   %9.0f %9.0f %9.0f", mib / s.min, mib / s.median, mib / s.max);
        }
        std::printf("\n");
    }
    bool any_cpu = std::any_of(sides.begin(), sides.end(), [](auto &s) {
        return !s.cpu_times.empty() && s.cpu_times.size() == s.times.size();
    });
    if (any_cpu) {
        std::printf("\n%-28s %10s %10s %10s   %9s %9s %9s\n", "processor time (ms)", "min",
                    "median", "max", "MiB/s max", "median", "min");
        for (const auto &side : sides) {
            if (side.cpu_times.size() != side.times.size())
                continue;
            auto s = summarize(side.cpu_times);
            double mib = side.bytes / 1048576.0;
            std::printf("%-28s %10.1f %10.1f %10.1f   %9.0f %9.0f %9.0f\n", side.name.c_str(),
                        s.min * 1000, s.median * 1000, s.max * 1000, mib / s.min, mib / s.median,
                        mib / s.max);
        }
    }
    std::printf("\nWhat each side includes:\n");
    for (const auto &side : sides)
        std::printf("  %s: %s\n", side.name.c_str(), side.includes.c_str());
}

// Throughput of `ours` as a share of `theirs`, from the runs paired by number (min / median / max
// of the per-run ratios) and from the medians.
// With `cpu`, the same from processor times.
inline void print_ratio(const Side &ours, const Side &theirs, std::string_view goal = {},
                        bool cpu = false) {
    auto per_byte = [](const Side &s, double t) { return s.bytes > 0 ? t / s.bytes : t; };
    const auto &a = cpu ? ours.cpu_times : ours.times;
    const auto &b = cpu ? theirs.cpu_times : theirs.times;
    if (a.empty() || b.empty())
        return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        ratios.push_back(per_byte(theirs, b[i]) / per_byte(ours, a[i]));
    auto r = summarize(ratios);
    double of_medians = per_byte(theirs, summarize(b).median) / per_byte(ours, summarize(a).median);
    std::printf("%-22s = %5.1f %% of %-20s (paired runs min / median / max: %.1f / %.1f / %.1f %%)",
                (ours.name + (cpu ? " (cpu)" : "")).c_str(), 100 * of_medians, theirs.name.c_str(),
                100 * r.min, 100 * r.median, 100 * r.max);
    if (!goal.empty())
        std::printf("  goal %s", std::string(goal).c_str());
    std::printf("\n");
}

// print_ratio by side names; nothing when either side did not run.
inline void print_ratio(const std::vector<Side> &sides, std::string_view ours,
                        std::string_view theirs, std::string_view goal = {}, bool cpu = false) {
    auto find = [&](std::string_view name) -> const Side * {
        for (const auto &side : sides)
            if (side.name == name)
                return &side;
        return nullptr;
    };
    if (auto *a = find(ours), *b = find(theirs); a && b)
        print_ratio(*a, *b, goal, cpu);
}

// The time of `ours` as a multiple of the time of `theirs`, paired by run and from the medians.
inline void print_time_ratio(const Side &ours, const Side &theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.times.size(), theirs.times.size()); ++i)
        ratios.push_back(ours.times[i] / theirs.times[i]);
    auto r = summarize(ratios);
    std::printf("%-20s takes %.2f x the time of %-20s (paired runs min / median / max: %.2f / "
                "%.2f / %.2f)\n",
                ours.name.c_str(), summarize(ours.times).median / summarize(theirs.times).median,
                theirs.name.c_str(), r.min, r.median, r.max);
}

// `openssl speed` of one digest (EVP, as the launcher calls it) on one core over a 64 KiB block in
// memory for `duration` seconds (whole seconds, at least one: as long as the side it is compared
// with takes), given as the time it would take for `bytes`: wall-clock and processor time.
inline std::optional<Sample> openssl_speed(const char *digest, double bytes, double duration) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    long whole = std::max(1L, std::lround(duration));
    std::string command = std::string("openssl speed -elapsed -evp ") + digest +
                          " -bytes 65536 -seconds " + std::to_string(whole) + " -mr 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    char line[512];
    double blocks = 0, elapsed = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        // "+R:<blocks>:<digest>:<seconds>"
        if (std::strncmp(line, "+R:", 3) == 0) {
            blocks = std::atof(line + 3);
            if (const char *last = std::strrchr(line, ':'))
                elapsed = std::atof(last + 1);
        }
    }
    if (::pclose(pipe) != 0 || blocks <= 0 || elapsed <= 0)
        return std::nullopt;
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec * 1e-6; };
    double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                 seconds(before.ru_stime);
    double processed = blocks * 65536;
    return Sample{bytes * elapsed / processed, bytes * cpu / processed};
}

inline const char *kOpensslSpeedIncludes =
    "openssl speed -elapsed -evp <digest> -bytes 65536 -seconds <the compared side's last time>: "
    "one core hashing one 64 KiB buffer in memory, no files, for as long as the side it is "
    "compared with runs; shown as the time it would take for the same bytes";

// Asks the kernel to drop the cached pages of each file (posix_fadvise DONTNEED), so that the
// next read comes from the disk. Pages that a running process maps stay; resident_bytes tells
// how much did. Files that cannot be opened are skipped.
inline void drop_from_page_cache(const std::vector<fs::path> &files) {
    for (const auto &file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd); // dirty pages cannot be dropped
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// How many bytes of the files are in the page cache now (mincore over a read-only mapping).
inline double resident_bytes(const std::vector<fs::path> &files) {
    const long page = ::sysconf(_SC_PAGESIZE);
    double resident = 0;
    std::vector<unsigned char> pages;
    for (const auto &file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            auto size = static_cast<std::size_t>(st.st_size);
            void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                pages.assign((size + page - 1) / page, 0);
                if (::mincore(map, size, pages.data()) == 0)
                    for (auto p : pages)
                        resident += (p & 1) ? static_cast<double>(page) : 0;
                ::munmap(map, size);
            }
        }
        ::close(fd);
    }
    return resident;
}

inline double total_bytes(const std::vector<fs::path> &files) {
    double total = 0;
    std::error_code ec;
    for (const auto &file : files) {
        auto size = fs::file_size(file, ec);
        total += ec ? 0 : static_cast<double>(size);
    }
    return total;
}

inline void print_machine(int runs) {
    double load[3] = {0, 0, 0};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf(
        "%d runs per side, sides alternating; %ld online CPUs, load average %.2f %.2f %.2f\n", runs,
        sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix) {
        path_ = fs::temp_directory_path() /
                (std::string(prefix) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// The environment of a started process: the caller's, except that every variable set here
// replaces the inherited one (the first match would otherwise win) rather than follow it.
class Environment {
public:
    Environment() {
        for (char **e = environ; *e; ++e)
            entries_.emplace_back(*e);
    }
    void set(std::string_view name, std::string_view value) {
        unset(name);
        entries_.push_back(std::string(name) + "=" + std::string(value));
    }
    void unset(std::string_view name) {
        std::erase_if(entries_, [&](const std::string &e) {
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                   e[name.size()] == '=';
        });
    }
    // Fresh folders under `root` for every per-user variable: home, configuration, data, cache,
    // state and runtime (owner-only, as the runtime folder must be).
    void use_fresh_user_folders(const fs::path &root) {
        for (auto [name, sub] : {std::pair{"HOME", "home"},
                                 {"XDG_CONFIG_HOME", "config"},
                                 {"XDG_DATA_HOME", "data"},
                                 {"XDG_CACHE_HOME", "cache"},
                                 {"XDG_STATE_HOME", "state"},
                                 {"XDG_RUNTIME_DIR", "runtime"}}) {
            fs::create_directories(root / sub);
            set(name, (root / sub).string());
        }
        chmod((root / "runtime").c_str(), 0700);
        // The launcher keeps its data under APPDATA when it is set.
        set("APPDATA", (root / "data").string());
    }
    // Every web request goes to `proxy` on loopback (which refuses it), none to a name server.
    void use_proxy(const std::string &proxy) {
        for (auto name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            set(name, proxy);
        for (auto name : {"no_proxy", "NO_PROXY"})
            unset(name);
    }
    std::vector<char *> pointers() {
        std::vector<char *> out;
        for (auto &e : entries_)
            out.push_back(e.data());
        out.push_back(nullptr);
        return out;
    }

private:
    std::vector<std::string> entries_;
};

// A proxy on 127.0.0.1 that accepts connections, counts them and closes them unanswered: a
// started process told to use it reaches nothing outside the machine, and the count shows
// whether it tried.
class RefusingProxy {
public:
    RefusingProxy() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
            std::perror("proxy");
            std::exit(1);
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0 || stopping_)
                    break;
                ++connections_;
                ::close(client);
            }
        });
    }
    ~RefusingProxy() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace vx::bench
