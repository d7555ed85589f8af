// The game-server connection test: one ICMP echo through the system's `ping`, its output read
// for the round-trip time or for the line that best explains a failure.
#pragma once

#include "lib/record.h"
#include "platform/test_seam.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands::network {

struct ConnectionTestResult {
    bool reachable = false;
    std::uint64_t latency_ms = 0;
    std::optional<std::string> error;
};

// The overall time limit of the wait, and the latency reported when it passes.
inline constexpr std::chrono::seconds kPingTimeLimit{8};

// Runs the test against `host`; always answers with a result.
ConnectionTestResult test_game_connection(const std::string &host);

// The round-trip time printed by `ping`, in whole milliseconds; none when no line gives one.
std::optional<std::uint64_t> parse_ping_latency(std::string_view output);

// The one line of `ping`'s output that explains a failure.
std::string describe_ping_failure(std::string_view out, std::string_view err);

// The time limit the wait really uses.
platform::TestSeam<std::chrono::milliseconds> &ping_time_limit_seam();

// Shortens the wait's time limit while it lives (tests); the result still reports the
// 8-second limit.
using ScopedPingTimeLimit =
    platform::ScopedOverride<std::chrono::milliseconds, &ping_time_limit_seam>;

} // namespace vx::commands::network

template <> struct vx::record::Traits<vx::commands::network::ConnectionTestResult> {
    using T = vx::commands::network::ConnectionTestResult;
    static constexpr std::string_view name = "ConnectionTestResult";
    static constexpr auto fields =
        std::make_tuple(field("reachable", &T::reachable), field("latencyMs", &T::latency_ms),
                        field("error", &T::error));
};
