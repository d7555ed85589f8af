// How listed files stand in an installation folder by their metadata alone (no file is opened):
// missing, present with another size, or present with the listed size. Shared by the patch run's
// up-to-date check and the installation state checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::commands::patch {

enum class OnDisk { Missing, WrongSize, Present };

// A path that would leave the folder, by its text or through a link, counts as missing.
OnDisk check_on_disk(const std::filesystem::path &install_dir, std::string_view relative,
                     std::uint64_t size);

// The listed paths that are missing from the folder and those present with another size, each in
// listing order.
struct DiskDifferences {
    std::vector<std::string> missing;
    std::vector<std::string> wrong_size;
};

// Tests every file of `files` (records with a `path` and a `size`), one metadata query each.
template <class Files>
DiskDifferences find_differences_on_disk(const std::filesystem::path &install_dir,
                                         const Files &files) {
    DiskDifferences found;
    for (const auto &file : files) {
        switch (check_on_disk(install_dir, file.path, file.size)) {
        case OnDisk::Missing:
            found.missing.push_back(file.path);
            break;
        case OnDisk::WrongSize:
            found.wrong_size.push_back(file.path);
            break;
        case OnDisk::Present:
            break;
        }
    }
    return found;
}

// Whether the folder itself can be found.
bool folder_exists(const std::filesystem::path &install_dir);

} // namespace vx::commands::patch
