// How a listed file stands in an installation folder by its metadata alone (no file is opened):
// missing, present with another size, or present with the listed size. Shared by the patch run's
// up-to-date check and the installation state checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vx::commands::patch {

enum class OnDisk { Missing, WrongSize, Present };

// A path that would leave the folder, by its text or through a link, counts as missing.
OnDisk check_on_disk(const std::filesystem::path &install_dir, std::string_view relative,
                     std::uint64_t size);

// Whether the folder itself can be found.
bool folder_exists(const std::filesystem::path &install_dir);

} // namespace vx::commands::patch
