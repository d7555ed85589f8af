// Fetching the DXVK release archive into memory, bounded (connect time, a minimum speed, a
// deadline over the whole download, the release's size) and checked against the release's size
// and SHA-256 digest before it is used.
#pragma once

#include "commands/dxvk/dxvk_release.h"

#include <expected>
#include <string>

namespace vx::commands::dxvk {

// The archive's bytes, or the command's error text.
std::expected<std::string, std::string> download_dxvk_archive(const DxvkRelease &release);

} // namespace vx::commands::dxvk
