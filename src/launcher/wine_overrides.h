// Wine loads its own Direct3D DLLs unless told to prefer the ones in the program's folder: when
// DXVK's DLLs lie next to a Windows game client started through Wine, WINEDLLOVERRIDES makes them
// native-then-builtin, keeping what the player's environment says about any other DLL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::launcher {

inline constexpr std::string_view kWineOverridesVariable = "WINEDLLOVERRIDES";
inline constexpr std::string_view kDxvkOverride = "d3d9,d3d10core,d3d11,dxgi=n,b";

// Whether any of DXVK's four DLLs is in the folder.
bool has_dxvk_dlls(const std::filesystem::path &folder);

// `existing` (entries "dll[,dll…][=mode]" separated by ";") without the four DXVK DLLs, followed
// by the DXVK entry.
std::string merge_dll_overrides(std::optional<std::string_view> existing);

} // namespace vx::launcher
