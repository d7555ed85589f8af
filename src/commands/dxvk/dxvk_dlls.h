// The DXVK DLLs the launcher puts next to the game client, in the order they are removed.
#pragma once

#include <array>
#include <string_view>

namespace vx::commands::dxvk {

inline constexpr std::array<std::string_view, 4> kDxvkDlls = {"d3d9.dll", "d3d10core.dll",
                                                              "d3d11.dll", "dxgi.dll"};

inline constexpr std::string_view kDxvkLogTarget = "vx_launcher_lib::commands::dxvk";

} // namespace vx::commands::dxvk
