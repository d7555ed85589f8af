// The DXVK DLLs the launcher puts next to the game client, in the order they are removed; the
// client is started with these overridden when they are there.
#pragma once

#include <array>
#include <string_view>

namespace vx::launcher {

inline constexpr std::array<std::string_view, 4> kDxvkDlls = {"d3d9.dll", "d3d10core.dll",
                                                              "d3d11.dll", "dxgi.dll"};

} // namespace vx::launcher
