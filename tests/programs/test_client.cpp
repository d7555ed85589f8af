// A stand-in for the game client. It records how it was started (arguments, working folder,
// environment, session, standard streams) into client-runs/<pid>.json of its working folder, then
// follows the steps of client-control.txt in that folder, one per line:
//   exit N          end with exit code N
//   sleep MS        wait MS milliseconds
//   wait-for FILE   wait until FILE exists ("{pid}" in the name is replaced by the own id)
//   hold FILE       the same, with no time limit: it ends only when FILE exists or the process
//                   that started it has ended
//   crash SIG       end by signal SIG
//   spawn           start a child that lives until client-release-child exists; its id goes to
//                   client-runs/<pid>.child
// Without a control file, or after the last step, it exits with 0. Every other wait gives up after
// a minute so that no test leaves it behind.
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kMaxWait = std::chrono::seconds(60);

void write_whole(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(tmp, file);
}

std::string link_target(const char *path) {
    std::error_code ec;
    auto target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

void wait_for_file(const fs::path &file) {
    auto give_up = std::chrono::steady_clock::now() + kMaxWait;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits until `file` exists or this process's parent has ended (it is then another process's
// child): a test that holds the client this way cannot leave it behind, and no time limit of the
// client's own decides the test.
void hold_until(const fs::path &file, pid_t starter) {
    while (!fs::exists(file) && ::getppid() == starter)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string with_pid(std::string text, pid_t pid) {
    auto at = text.find("{pid}");
    if (at != std::string::npos)
        text.replace(at, 5, std::to_string(pid));
    return text;
}

} // namespace

int main(int argc, char **argv) {
    const pid_t pid = ::getpid();
    const pid_t starter = ::getppid();
    const fs::path runs = fs::current_path() / "client-runs";

    // Read the steps before announcing the start, so a test may rewrite them for the next client
    // as soon as it sees this one's record.
    std::vector<std::string> steps;
    {
        std::ifstream control("client-control.txt");
        for (std::string line; std::getline(control, line);)
            if (!line.empty())
                steps.push_back(line);
    }

    nlohmann::ordered_json record;
    record["pid"] = pid;
    record["args"] = std::vector<std::string>(argv + 1, argv + argc);
    record["cwd"] = fs::current_path().string();
    record["sid"] = ::getsid(0);
    record["stdin"] = link_target("/proc/self/fd/0");
    record["stdout"] = link_target("/proc/self/fd/1");
    record["stderr"] = link_target("/proc/self/fd/2");
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        env[text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
    }
    record["env"] = env;
    write_whole(runs / (std::to_string(pid) + ".json"), record.dump());

    for (const auto &step : steps) {
        std::istringstream words(step);
        std::string verb;
        words >> verb;
        if (verb == "exit") {
            int code = 0;
            words >> code;
            return code;
        } else if (verb == "sleep") {
            long ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (verb == "wait-for") {
            std::string name;
            words >> name;
            wait_for_file(with_pid(name, pid));
        } else if (verb == "hold") {
            std::string name;
            words >> name;
            hold_until(with_pid(name, pid), starter);
        } else if (verb == "crash") {
            int sig = SIGSEGV;
            words >> sig;
            rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core); // no core file for an intended crash
            std::signal(sig, SIG_DFL);
            std::raise(sig);
            return 70; // a signal that does not end the process
        } else if (verb == "spawn") {
            pid_t child = ::fork();
            if (child == 0) {
                wait_for_file("client-release-child");
                ::_exit(0);
            }
            write_whole(runs / (std::to_string(pid) + ".child"), std::to_string(child));
        }
    }
    return 0;
}
