// Removal of the older files of an installation folder, by their fixed names.
#include "commands/fs/legacy_files.h"

#include "commands/fs/page_path.h"
#include "lib/logging.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"

#include <array>

namespace vx::commands::fs {

namespace {

constexpr std::array<std::string_view, 6> kOlderFiles = {
    "KRUDProfCalc.dat", "settings.json",       "old_patch_009_Shader_01.pak",
    "DAZAvo_Setup.exe", "launcher_config.cfg", "launchersettings.cfg"};

} // namespace

std::expected<CleanupResult, std::string> cleanup_legacy_files(std::string_view install_path) {
    auto folder = page_path(install_path);
    if (!folder)
        return std::unexpected(std::string(kNulPathText));
    auto logger = log::get(kFsLogTarget);
    CleanupResult result;
    for (auto name : kOlderFiles) {
        auto target = *folder / std::string(name);
        std::error_code error;
        if (auto metadata = platform::file_metadata(target); !metadata) {
            if (platform::is_not_found(metadata.error()))
                continue; // not there: nothing to do
            error = metadata.error();
        } else {
            error = platform::delete_file(target);
        }
        if (error) {
            logger->warn("cleanup_legacy_files: could not remove '{}': {}", name,
                         platform::os_error_text(error));
            result.failed.emplace_back(name);
        } else {
            logger->info("cleanup_legacy_files: removed '{}' from {}", name, install_path);
            result.removed.emplace_back(name);
        }
    }
    logger->info("cleanup_legacy_files: {} removed, {} failed in {}", result.removed.size(),
                 result.failed.size(), install_path);
    return result;
}

} // namespace vx::commands::fs
