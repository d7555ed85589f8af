// Helpers for tests that start the stand-in game client (tests/programs/test_client.cpp): install
// it as DAZAvo.exe, tell it what to do, read back how it was started, and pick log lines.
// Header-only because the client's path is a macro of the test binary.
#pragma once

#include "lib/json.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vx::testing {

inline std::filesystem::path test_client_program() {
    return VX_PROGRAM_test_client;
}

// Copies the stand-in client into `folder` under `name` (DAZAvo.exe unless told otherwise).
inline std::filesystem::path install_test_client(const std::filesystem::path &folder,
                                                 std::string_view name = "DAZAvo.exe") {
    std::filesystem::create_directories(folder);
    auto target = folder / name;
    std::filesystem::copy_file(test_client_program(), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

// The steps the next clients started in `folder` follow, one per line (see the client's source).
inline void set_client_steps(const std::filesystem::path &folder, std::string_view steps) {
    write_file(folder / "client-control.txt", steps);
}

// Lets every client of `folder` waiting for "wait-for release-{pid}" go on.
inline void release_client(const std::filesystem::path &folder, std::uint32_t pid) {
    write_file(folder / ("release-" + std::to_string(pid)), "");
}

// How the client with this id was started: {pid, args, cwd, sid, stdin, stdout, stderr, env}.
inline std::optional<Json> client_record(const std::filesystem::path &folder, std::uint32_t pid,
                                         std::chrono::milliseconds timeout = kWaitLimit) {
    auto file = folder / "client-runs" / (std::to_string(pid) + ".json");
    if (!eventually([&] { return std::filesystem::exists(file); }, timeout))
        return std::nullopt;
    return Json::parse(read_file(file));
}

// The captured lines ("LEVEL message") of one target that contain `text`.
inline std::vector<std::string> lines_with(const LogCapture &logs, std::string_view target,
                                           std::string_view text) {
    std::vector<std::string> out;
    for (auto &line : logs.lines(target))
        if (line.find(text) != std::string::npos)
            out.push_back(line);
    return out;
}

} // namespace vx::testing
