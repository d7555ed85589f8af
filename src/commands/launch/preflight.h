// The pre-flight check: what would stop a game client from starting (failures) or spoil the game
// (warnings), plus the removal of the download marks from every file of the installation.
#pragma once

#include "lib/dispatch/dispatcher.h"
#include "lib/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::commands::launch {

struct PreflightIssue {
    std::string check;
    std::string message;
    bool operator==(const PreflightIssue &) const = default;
};

struct PreflightResult {
    bool passed = true;
    std::vector<std::string> warnings;
    std::vector<PreflightIssue> failures;
};

// Below this many free bytes (and above 0, which means the query failed) the check warns.
inline constexpr std::uint64_t kLowDiskBytes = 1'073'741'824;

// What the check measures before it judges.
struct PreflightInputs {
    bool patch_running = false;
    bool verify_running = false;
    std::uint64_t free_bytes = 0;
};

// The failures and warnings for an installation folder; only metadata is read.
PreflightResult judge_installation(const std::string &install_path, const PreflightInputs &inputs);

dispatch::CommandResult preflight_check(AppHandle &app, const std::string &install_path);

} // namespace vx::commands::launch

template <> struct vx::record::Traits<vx::commands::launch::PreflightIssue> {
    using T = vx::commands::launch::PreflightIssue;
    static constexpr std::string_view name = "PreflightIssue";
    static constexpr auto fields =
        std::make_tuple(field("check", &T::check), field("message", &T::message));
};

template <> struct vx::record::Traits<vx::commands::launch::PreflightResult> {
    using T = vx::commands::launch::PreflightResult;
    static constexpr std::string_view name = "PreflightResult";
    static constexpr auto fields =
        std::make_tuple(field("passed", &T::passed), field("warnings", &T::warnings),
                        field("failures", &T::failures));
};
