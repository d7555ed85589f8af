// The diagnostics archive: what is gathered (DiagnosticsBundle), the plain-text summary, and the
// zip file with diagnostics.json, launcher.log and summary.txt.
#pragma once

#include "lib/app_handle.h"
#include "lib/json.h"
#include "state/settings.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx::diagnostics_archive {

inline constexpr std::size_t kMaxLogLines = 500;

struct DiagnosticsBundle {
    std::string launcher_version;
    std::string os_name;
    std::string os_version;
    std::string os_arch;
    std::optional<std::string> selected_channel;
    std::map<std::string, std::string> install_paths;       // channel -> folder
    std::map<std::string, std::string> installed_manifests; // channel -> "version (buildId)"
    state::LocalSettings settings;
    std::vector<std::string> recent_log_lines; // oldest first
    std::string collected_at;
};

// Gathers the bundle, secrets already redacted from every text in it.
std::expected<DiagnosticsBundle, std::string> collect_diagnostics(AppHandle &app);

// diagnostics.json's value (keys in the bundle's order).
Json bundle_to_json(const DiagnosticsBundle &bundle);

// The text of summary.txt.
std::string build_diagnostics_report(const DiagnosticsBundle &bundle);

// Writes the archive at exactly `output_path` (a file there is replaced).
std::expected<void, std::string> write_diagnostics_zip(const DiagnosticsBundle &bundle,
                                                       const std::filesystem::path &output_path);

} // namespace vx::diagnostics_archive
