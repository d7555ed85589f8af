// Taking the 32-bit DXVK DLLs out of the release archive (gzip-compressed tar) and writing them
// into the installation folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::commands::dxvk {

inline constexpr std::string_view kDxvkLogTarget = "vx_launcher_lib::commands::dxvk";

// The archive folder whose DLLs are taken.
inline constexpr std::string_view kDxvkArchiveFolder = "dxvk-2.7.1/x32/";

// Writes each regular-file entry under kDxvkArchiveFolder whose name is one of the four DLLs to
// the folder, through a temporary file renamed over the target (a link there is replaced, never
// written through). Entries of other kinds (links, hard links, folders) are passed over.
std::expected<void, std::string> extract_dxvk_dlls(std::string_view archive,
                                                   const std::filesystem::path &install_dir);

} // namespace vx::commands::dxvk
