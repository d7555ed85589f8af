// The settings and sign-in records inside the launcher state: launcher settings with the nested
// game settings, and the remembered tokens.
#pragma once

#include "lib/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::state {

// Holds the settings and token records as plain structs with their defaults in place, and gives
// each a Traits specialization that ties a text name to every data member. The record code works
// from those name and member pairs, so a new member has to be added to both the struct and its
// tuple. LocalSettings nests GameSettings, which has its own Traits.
struct GameSettings {
    std::uint32_t ram_mb = 2048;
    std::uint32_t zoom = 10;
    bool allow_multi_instance = true;
    std::string renderer = "directx";
    bool operator==(const GameSettings&) const = default;
};

struct LocalSettings {
    bool auto_update = true;
    std::uint32_t concurrent_downloads = 4;
    // No value and a stored 0 are different states and compare unequal.
    std::optional<std::uint64_t> speed_limit;
    std::string launch_args;
    bool telemetry_enabled = true;
    GameSettings game;
    bool operator==(const LocalSettings&) const = default;
};

// Tokens are plain in memory; the files hold them protected (see token_protection.h).
struct AuthState {
    // Its presence alone decides whether a load copies the tokens into a missing stable token
    // file; a refresh token by itself does not.
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> expires_at; // seconds since 1970-01-01 00:00 UTC
    bool operator==(const AuthState&) const = default;
};

} // namespace vx::state

// Stands outside vx::state because a specialization must be declared in a namespace that encloses
// its template.
template <>
struct vx::record::Traits<vx::state::GameSettings> {
    using T = vx::state::GameSettings;
    static constexpr std::string_view name = "GameSettings";
    static constexpr auto fields = std::make_tuple(
        field("ramMb", &T::ram_mb), field("zoom", &T::zoom),
        field("allowMultiInstance", &T::allow_multi_instance),
        field("renderer", &T::renderer, Missing::Default));
};

template <>
struct vx::record::Traits<vx::state::LocalSettings> {
    using T = vx::state::LocalSettings;
    static constexpr std::string_view name = "LocalSettings";
    static constexpr auto fields = std::make_tuple(
        field("autoUpdate", &T::auto_update), field("concurrentDownloads", &T::concurrent_downloads),
        field("speedLimit", &T::speed_limit), field("launchArgs", &T::launch_args),
        field("telemetryEnabled", &T::telemetry_enabled), field("game", &T::game, Missing::Default));
};

template <>
struct vx::record::Traits<vx::state::AuthState> {
    using T = vx::state::AuthState;
    static constexpr std::string_view name = "AuthState";
    // Protection replaces only the two token strings; expiresAt is written as it is.
    static constexpr auto fields =
        std::make_tuple(field("accessToken", &T::access_token),
                        field("refreshToken", &T::refresh_token), field("expiresAt", &T::expires_at));
};
