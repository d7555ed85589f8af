// install_dxvk and remove_dxvk: DXVK's 32-bit Direct3D and DXGI DLLs next to the game client.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::commands::dxvk {

std::expected<void, std::string> install_dxvk(AppHandle &app, std::string_view install_path);

std::expected<void, std::string> remove_dxvk(std::string_view install_path);

} // namespace vx::commands::dxvk
