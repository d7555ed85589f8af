// The client's display, sound and cache options (`options.cfg`) as one record for the page, and
// the conversions between the record and the file, each direction with its own rules.
#pragma once

#include "lib/record.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::launch {

struct ClientOptions {
    std::uint32_t screen_width = 1024;
    std::uint32_t screen_height = 768;
    bool windowed = true;
    bool borderless = false;
    std::uint32_t refresh_rate = 60;
    bool use_hardware_mouse = true;
    bool safe_renderer = false;
    std::string shader_mode = "high";
    bool disable_texture_baking = false;
    bool disable_dot3_terrain = false;
    bool sound_enabled = true;
    bool skip_intro = true;
    std::string cache_size = "large";
    std::uint32_t fps_limit = 0;
    bool operator==(const ClientOptions&) const = default;
};

// `ClientOptions { screen_width: 1024, ..., shader_mode: "high", ... }` for log lines.
std::string debug_text(const ClientOptions& options);

// The whole file the writer produces for a record (CR LF line ends, the last line included).
std::string options_cfg_text(const ClientOptions& options);

// The record a file's text describes, starting from the defaults.
ClientOptions parse_options_cfg(std::string_view text);

std::expected<ClientOptions, std::string> read_options_cfg(std::string_view install_path);
std::expected<void, std::string> write_options_cfg(std::string_view install_path,
                                                   const ClientOptions& options);
bool options_cfg_exists(std::string_view install_path);

} // namespace vx::commands::launch

template <> struct vx::record::Traits<vx::commands::launch::ClientOptions> {
    using T = vx::commands::launch::ClientOptions;
    static constexpr std::string_view name = "ClientOptions";
    static constexpr auto fields = std::make_tuple(
        field("screenWidth", &T::screen_width), field("screenHeight", &T::screen_height),
        field("windowed", &T::windowed), field("borderless", &T::borderless),
        field("refreshRate", &T::refresh_rate), field("useHardwareMouse", &T::use_hardware_mouse),
        field("safeRenderer", &T::safe_renderer), field("shaderMode", &T::shader_mode),
        field("disableTextureBaking", &T::disable_texture_baking),
        field("disableDot3Terrain", &T::disable_dot3_terrain),
        field("soundEnabled", &T::sound_enabled), field("skipIntro", &T::skip_intro),
        field("cacheSize", &T::cache_size), field("fpsLimit", &T::fps_limit));
};
