// The frame-rate cap patched in place inside DAZAvo.exe: a 32-bit little-endian float that follows
// three known instruction bytes at a fixed offset of one known build of the client.
#pragma once

#include "lib/app_handle.h"
#include "lib/record.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands::launch {

inline constexpr std::uint64_t FPS_PREFIX_OFFSET = 0x1153;
inline constexpr std::array<std::uint8_t, 3> FPS_PREFIX = {0xC7, 0x45, 0x94};
inline constexpr std::uint64_t FPS_VALUE_OFFSET = FPS_PREFIX_OFFSET + FPS_PREFIX.size();

struct FpsPatchResult {
    bool patched = false;
    std::optional<float> previous_fps;
    std::optional<float> new_fps;
    std::string message;
    bool operator==(const FpsPatchResult &) const = default;
};

// Sets the cap in `<install_path>/DAZAvo.exe` to `fps`; a cap of 0 or below leaves everything
// alone.
std::expected<FpsPatchResult, std::string> apply_fps_patch(std::string_view install_path,
                                                           float fps);

// apply_fps_patch, refused with the in-use error while a client tracked in the running-clients
// table runs from this installation's DAZAvo.exe. The system's own refusal only covers a client
// that holds the file as its running image; one started through Wine never does.
std::expected<FpsPatchResult, std::string>
apply_fps_patch_unless_running(AppHandle &app, std::string_view install_path, float fps);

// A cap as messages show it: shortest text reading back as the same 32-bit value, no exponent,
// no fraction for whole values ("60", "59.94"), "NaN" and "inf" for the others.
std::string fps_text(float fps);

} // namespace vx::commands::launch

template <> struct vx::record::Traits<vx::commands::launch::FpsPatchResult> {
    using T = vx::commands::launch::FpsPatchResult;
    static constexpr std::string_view name = "FpsPatchResult";
    static constexpr auto fields =
        std::make_tuple(field("patched", &T::patched), field("previousFps", &T::previous_fps),
                        field("newFps", &T::new_fps), field("message", &T::message));
};
