// A test application with the stand-in client installed as DAZAvo.exe in an installation folder,
// a short watcher poll, and every client still tracked at the end ended, so no test leaves one
// behind or waits for it.
#pragma once

#include "launcher/client_start.h"
#include "launcher/game_state.h"
#include "platform/process.h"
#include "tests/support/test_app.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::testing {

// Thrown by a wait that ends the test it runs in; the test framework reports it as that test's
// failure.
struct MissedEvents : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ClientFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kPoll{20};

    ClientFixture() {
        install_test_client(install_);
        game_state().watch_poll_interval = kPoll;
    }

    ~ClientFixture() override {
        auto tracked =
            game_state().snapshot.with([](launcher::GameStateSnapshot &s) { return s.clients; });
        if (tracked)
            for (const auto &client : *tracked)
                (void)platform::kill_process(client.pid);
        for (auto pid : started_)
            (void)platform::kill_process(pid);
    }

    launcher::GameLauncherState &game_state() {
        return test_.app().state<launcher::GameLauncherState>();
    }

    launcher::GameStateSnapshot table() {
        return *game_state().snapshot.with([](launcher::GameStateSnapshot &s) { return s; });
    }

    // A launch of the installed client with plain values; tests change what they look at.
    launcher::ClientLaunch launch_values() {
        launcher::ClientLaunch launch;
        launch.channel = "LIVE";
        launch.install_path = install_.string();
        launch.login_host = "127.0.0.1";
        launch.login_port = 7000;
        launch.version = "1.2.3";
        return launch;
    }

    // Starts a client that follows `steps`; fails the test when it does not start.
    std::uint32_t start(std::string_view steps, const launcher::ClientLaunch &launch) {
        set_client_steps(install_, steps);
        auto pid = launcher::start_game_client(test_.app(), launch);
        EXPECT_TRUE(pid) << (pid ? "" : pid.error());
        if (!pid)
            return 0;
        started_.push_back(*pid);
        // The client reads its steps before it records its start.
        EXPECT_TRUE(client_record(install_, *pid));
        return *pid;
    }
    std::uint32_t start(std::string_view steps) { return start(steps, launch_values()); }

    // Waits until `count` events of this name have been sent and answers their payloads, at least
    // `count` of them. When they do not all come, the test ends there with a failure that names
    // the caller's line (its caller indexes the list, and a short one would end the whole test
    // binary).
    std::vector<Json> wait_payloads(std::string_view name, std::size_t count,
                                    std::source_location where = std::source_location::current()) {
        if (eventually([&] { return test_.payloads(name).size() >= count; }))
            return test_.payloads(name);
        throw MissedEvents(std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                           ": waited for " + std::to_string(count) + " x " + std::string(name) +
                           ", " + std::to_string(test_.payloads(name).size()) + " came");
    }

    TestApp test_;
    std::filesystem::path install_ = test_.root() / "game folder";
    std::vector<std::uint32_t> started_;
};

} // namespace vx::testing
