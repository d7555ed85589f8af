// The diagnostics archive: what is gathered (DiagnosticsBundle), the plain-text summary, and the
// zip file with diagnostics.json, launcher.log and summary.txt.
#pragma once

#include "lib/app_handle.h"
#include "lib/record.h"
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

// The text of summary.txt.
std::string build_diagnostics_report(const DiagnosticsBundle &bundle);

// Writes the archive at exactly `output_path` (a file there is replaced).
std::expected<void, std::string> write_diagnostics_zip(const DiagnosticsBundle &bundle,
                                                       const std::filesystem::path &output_path);

} // namespace vx::diagnostics_archive

// diagnostics.json's value.
template <> struct vx::record::Traits<vx::diagnostics_archive::DiagnosticsBundle> {
    using T = vx::diagnostics_archive::DiagnosticsBundle;
    static constexpr std::string_view name = "DiagnosticsBundle";
    static constexpr auto fields = std::make_tuple(
        field("launcherVersion", &T::launcher_version), field("osName", &T::os_name),
        field("osVersion", &T::os_version), field("osArch", &T::os_arch),
        field("selectedChannel", &T::selected_channel), field("installPaths", &T::install_paths),
        field("installedManifests", &T::installed_manifests), field("settings", &T::settings),
        field("recentLogLines", &T::recent_log_lines), field("collectedAt", &T::collected_at));
};
