// Gathering the diagnostics bundle and writing its JSON and summary texts.
#include "diagnostics_archive/exporter.h"

#include "diagnostics_archive/exporter_log.h"
#include "diagnostics_archive/redaction.h"
#include "diagnostics_archive/system_values.h"
#include "diagnostics_archive/time_text.h"
#include "state/stable_store.h"
#include "state/state_store.h"

#include <fmt/format.h>

namespace vx::diagnostics_archive {

namespace {

// Builds the diagnostics bundle and its plain-text summary. collect_diagnostics loads the
// persisted state, adds system values, the launcher version and recent log lines, then redacts the
// result with the known sign-in tokens. build_diagnostics_report only formats what the bundle
// holds, so it relies on that redaction having run. A log that cannot be located becomes a
// placeholder line, while a state that cannot be loaded ends the collection with an error.
std::vector<std::string> recent_log_lines(const AppHandle &app) {
    auto log_dir = app.app_log_dir();
    if (!log_dir)
        return {"(could not resolve log path)"};
    auto file = resolve_log_file(*log_dir, app.info().identifier);
    if (!file)
        return {"(could not resolve log path)"};
    return read_recent_log_lines(*file, kMaxLogLines);
}

// The sign-in tokens the launcher knows of, from the state and from the stable token file.
std::vector<std::string> known_secrets(AppHandle &app, const state::AuthState &auth) {
    std::vector<std::string> secrets;
    auto add = [&](const std::optional<std::string> &value) {
        if (value)
            secrets.push_back(*value);
    };
    add(auth.access_token);
    add(auth.refresh_token);
    // The token file is optional: when it yields nothing, the state's tokens are used alone. A
    // token present in both places is simply listed twice.
    if (auto stable = state::read_stable_auth(app)) {
        add(stable->access_token);
        add(stable->refresh_token);
    }
    return secrets;
}

// Reaches only the fields named here, so a new text field in the bundle that could carry a token
// needs its own line.
void redact(DiagnosticsBundle &bundle, const Redactor &redactor) {
    if (bundle.selected_channel)
        bundle.selected_channel = redactor(*bundle.selected_channel);
    for (auto *map : {&bundle.install_paths, &bundle.installed_manifests}) {
        // Map keys cannot be changed in place, so a new map is built. Keys that redact to the same
        // text collapse into one entry, and the last in key order wins.
        std::map<std::string, std::string> clean;
        for (const auto &[key, value] : *map)
            clean[redactor(key)] = redactor(value);
        *map = std::move(clean);
    }
    bundle.settings.launch_args = redactor(bundle.settings.launch_args);
    bundle.settings.game.renderer = redactor(bundle.settings.game.renderer);
    for (auto &line : bundle.recent_log_lines)
        line = redactor(line);
}

} // namespace

std::expected<DiagnosticsBundle, std::string> collect_diagnostics(AppHandle &app) {
    auto system = system_values();
    auto state = state::load_local_state(app);
    if (!state)
        return std::unexpected(state.error());

    DiagnosticsBundle bundle;
    bundle.launcher_version = launcher_version(app);
    // Version "1.4.0" with build id "77" becomes "1.4.0 (77)".
    for (const auto &[channel, info] : state->installed_manifests)
        bundle.installed_manifests[channel] = fmt::format("{} ({})", info.version, info.build_id);
    bundle.recent_log_lines = recent_log_lines(app);
    bundle.os_name = system.os_name;
    bundle.os_version = system.os_version;
    bundle.os_arch = system.os_arch;
    bundle.selected_channel = state->selected_channel;
    bundle.install_paths = state->install_paths;
    bundle.settings = state->settings;
    // The system clock's tick differs between standard libraries, so the time is brought to
    // nanoseconds first.
    bundle.collected_at = rfc3339_utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));

    // This has to stay after the last field is filled, since text added later would keep its
    // tokens. The sign-in state goes into the redactor only and is not copied to the bundle.
    redact(bundle, Redactor(known_secrets(app, state->auth)));
    return bundle;
}

std::string build_diagnostics_report(const DiagnosticsBundle &bundle) {
    std::string text = "=== Vexmoor Launcher \u2014 Diagnostics Report ===\n\n";
    text += fmt::format("Collected at: {}\n", bundle.collected_at);
    text += fmt::format("Launcher version: {}\n", bundle.launcher_version);
    text += fmt::format("OS: {} {} ({})\n", bundle.os_name, bundle.os_version, bundle.os_arch);
    text += fmt::format("Selected channel: {}\n", bundle.selected_channel.value_or("(none)"));
    // An empty map drops its whole section, heading included.
    if (!bundle.install_paths.empty()) {
        text += "\nInstall paths:\n";
        for (const auto &[channel, path] : bundle.install_paths)
            text += fmt::format("  {}: {}\n", channel, path);
    }
    if (!bundle.installed_manifests.empty()) {
        text += "\nInstalled manifests:\n";
        for (const auto &[channel, build] : bundle.installed_manifests)
            text += fmt::format("  {}: {}\n", channel, build);
    }
    // Only the number of lines is given; the lines themselves are not part of this text.
    text += fmt::format("\nLog lines included: {}\n", bundle.recent_log_lines.size());
    return text;
}

} // namespace vx::diagnostics_archive
