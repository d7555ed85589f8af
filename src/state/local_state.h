// The persisted launcher state: selected channel, installation folders and installed builds per
// channel, settings, remembered sign-in, window size and three one-time flags. Every key may be
// missing from stored JSON and then takes its default.
#pragma once

#include "lib/record.h"
#include "state/entries.h"
#include "state/settings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vx::state {

struct LocalState {
    std::optional<std::string> selected_channel;
    std::map<std::string, std::string> install_paths;                   // channel -> folder
    std::map<std::string, InstalledManifestInfo> installed_manifests;   // channel -> build
    std::optional<DownloadSession> download_session;
    LocalSettings settings;
    AuthState auth;
    bool settings_configured = false;
    std::optional<std::uint32_t> preferred_session_days;
    bool legacy_migration_handled = false;
    bool has_launched_from_tauri = false;
    std::optional<WindowSize> window_size;
    bool operator==(const LocalState&) const = default;
};

// The state of a first start, and the value of every missing key.
inline LocalState state_default() { return LocalState{}; }

} // namespace vx::state

template <>
struct vx::record::Traits<vx::state::LocalState> {
    using T = vx::state::LocalState;
    using M = vx::record::Missing;
    static constexpr std::string_view name = "LocalState";
    static constexpr auto fields = std::make_tuple(
        field("selectedChannel", &T::selected_channel, M::Default),
        field("installPaths", &T::install_paths, M::Default),
        field("installedManifests", &T::installed_manifests, M::Default),
        field("downloadSession", &T::download_session, M::Default),
        field("settings", &T::settings, M::Default), field("auth", &T::auth, M::Default),
        field("settingsConfigured", &T::settings_configured, M::Default),
        field("preferredSessionDays", &T::preferred_session_days, M::Default),
        field("legacyMigrationHandled", &T::legacy_migration_handled, M::Default),
        field("hasLaunchedFromTauri", &T::has_launched_from_tauri, M::Default),
        field("windowSize", &T::window_size, M::Default));
};
