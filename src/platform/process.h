// Starting, watching and ending processes: the game client is started with an argument list, a
// working folder and extra environment variables, tracked by a handle that can wait for its end,
// and ended by force; other processes can be asked whether they are still alive.
#pragma once

#include "platform/os_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::platform {

// An operating-system failure: its code when there is one, and a text for people.
struct OsError {
    std::optional<int> code;
    std::string text;
};

struct ProcessSpec {
    std::filesystem::path program;
    std::vector<std::string> args; // each one argument, the program itself not included
    std::filesystem::path working_dir;
    // Set in the child on top of the launcher's own environment (replacing a variable of the same
    // name).
    std::vector<std::pair<std::string, std::string>> extra_env;
};

struct ExitStatus {
    // The exit code as a signed number. A process ended by a signal has no exit code of its own and
    // reports 128 plus the signal number, as shells do.
    std::int32_t code = 0;
    std::optional<int> signal; // the signal that ended it
};

// The handle of a started process. Dropping it never ends the process: a process that was not
// waited for is reaped in the background once it ends, so it leaves no zombie.
class ChildProcess {
public:
    struct Impl;
    explicit ChildProcess(std::shared_ptr<Impl> impl);
    ChildProcess(ChildProcess &&) noexcept;
    ChildProcess &operator=(ChildProcess &&) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    std::uint32_t pid() const;

    // Blocks the calling thread until the process has ended and reaps it. Call it once.
    std::expected<ExitStatus, OsError> wait();

private:
    std::shared_ptr<Impl> impl_;
};

// Starts a process in a session of its own (it outlives the launcher), with standard input, output
// and error on the null device, no shell and no inherited descriptors. A Windows program (a file
// that begins with "MZ") is started through `wine` found on the PATH, with the same arguments,
// folder and environment.
std::expected<ChildProcess, OsError> start_process(const ProcessSpec &spec);

// Whether start_process starts this program through `wine` (a Windows program: a file that begins
// with "MZ").
bool is_windows_program(const std::filesystem::path &program);

// Process ids that may be signalled: 1 to 2^31-1. 0 and the ids that read as negative would reach a
// process group or every process.
bool is_valid_pid(std::uint32_t pid);

// Whether a process with this id exists and has not ended (a zombie counts as ended).
bool is_process_alive(std::uint32_t pid);

// The id of the launcher's own process.
std::uint32_t current_process_id();

struct KillError {
    bool not_run = false; // nothing was signalled (an id that may not be signalled)
    std::string text;
};

// Ends the process at once (SIGKILL). A child started by start_process is signalled through its
// pidfd while its handle lives, so an id reused after its end is never hit.
std::expected<void, KillError> kill_process(std::uint32_t pid);

// The first executable file of this name in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

} // namespace vx::platform
