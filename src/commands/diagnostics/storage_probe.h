// test_session_storage: can the launcher create, write, read back and delete a file in the
// stable data folder, where the saved sign-in lives, and how old is the saved token file.
#pragma once

#include "lib/json.h"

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

Json to_json(const StorageProbeResult &result);

StorageProbeResult test_session_storage();

// Called with "readBack" and "delete" just before those steps (tests play the security product
// that rewrites, replaces or removes the probe file).
using ProbeStepHook =
    std::function<void(std::string_view step, const std::filesystem::path &probe)>;

class ScopedProbeStepHook {
public:
    explicit ScopedProbeStepHook(ProbeStepHook hook);
    ~ScopedProbeStepHook();
    ScopedProbeStepHook(const ScopedProbeStepHook &) = delete;
    ScopedProbeStepHook &operator=(const ScopedProbeStepHook &) = delete;
};

} // namespace vx::commands::diagnostics
