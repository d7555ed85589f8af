// test_session_storage: can the launcher create, write, read back and delete a file in the
// stable data folder, where the saved sign-in lives, and how old is the saved token file.
#pragma once

#include "lib/record.h"
#include "platform/test_seam.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands::diagnostics {

inline constexpr const char *kProbeFileName = "launcher-write-probe.tmp";

struct StorageProbeResult {
    bool ok = false;
    std::string path;
    bool auth_file_exists = false;
    std::optional<std::string> auth_file_modified_at;
    std::optional<std::int64_t> auth_file_age_seconds;
    std::optional<std::string> stage;
    std::optional<std::string> error;
};

StorageProbeResult test_session_storage();

// Called with "readBack" and "delete" just before those steps (tests play the security product
// that rewrites, replaces or removes the probe file).
using ProbeStepHook =
    std::function<void(std::string_view step, const std::filesystem::path &probe)>;
platform::TestSeam<ProbeStepHook> &probe_step_seam(); // none outside tests

using ScopedProbeStepHook = platform::ScopedOverride<ProbeStepHook, &probe_step_seam>;

// The clock the token file's age is counted on: the system clock, or a test's own.
using ProbeClock = std::function<std::chrono::system_clock::time_point()>;
platform::TestSeam<ProbeClock> &probe_clock_seam();

using ScopedProbeClock = platform::ScopedOverride<ProbeClock, &probe_clock_seam>;

} // namespace vx::commands::diagnostics

template <> struct vx::record::Traits<vx::commands::diagnostics::StorageProbeResult> {
    using T = vx::commands::diagnostics::StorageProbeResult;
    static constexpr std::string_view name = "StorageProbeResult";
    static constexpr auto fields = std::make_tuple(
        field("ok", &T::ok), field("path", &T::path), field("authFileExists", &T::auth_file_exists),
        field("authFileModifiedAt", &T::auth_file_modified_at),
        field("authFileAgeSeconds", &T::auth_file_age_seconds), field("stage", &T::stage),
        field("error", &T::error));
};
