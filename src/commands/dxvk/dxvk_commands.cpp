// The DXVK commands: download and check on the command's task, extraction on the blocking pool;
// removal of the four DLLs in order.
#include "commands/dxvk/dxvk_commands.h"

#include "commands/dxvk/dxvk_download.h"
#include "commands/dxvk/dxvk_extract.h"
#include "commands/dxvk/dxvk_release.h"
#include "commands/page_path.h"
#include "launcher/dxvk_dlls.h"
#include "lib/logging.h"
#include "platform/file_access.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"

#include <exception>
#include <fmt/format.h>

namespace vx::commands::dxvk {

// Installs the DXVK DLLs into a game folder or takes them out again. Installing runs in a fixed
// order: folder check, download with its integrity check, then extraction, so nothing is written
// to the folder until the whole archive has been accepted. Removal needs no app handle and works
// file by file, stopping at the first one it cannot delete.
std::expected<void, std::string> install_dxvk(AppHandle &app, std::string_view install_path) {
    auto folder = page_path(install_path);
    if (!folder)
        return std::unexpected(std::string(kNulPathText));
    // Tested before the download, so a wrong path fails without any transfer.
    if (!platform::file_metadata(*folder))
        return std::unexpected("Install directory does not exist");

    auto logger = log::get(kDxvkLogTarget);
    auto release = dxvk_release();
    logger->info("Downloading DXVK from {}", release.url);
    auto archive = download_dxvk_archive(release);
    if (!archive)
        return std::unexpected(archive.error());
    logger->info("Downloaded {} bytes, extracting x32 DLLs", archive->size());

    try {
        // The task owns the archive bytes and a copy of the path, so it refers to no local of this
        // function. get() waits for the result; extraction errors come back as the returned value,
        // and the catch below turns an exception into error text.
        return app.runtime()
            .run_blocking([bytes = std::move(*archive), folder = *folder] {
                return extract_dxvk_dlls(bytes, folder);
            })
            .get();
    } catch (const std::exception &e) {
        return std::unexpected(std::string("DXVK extraction task failed: ") + e.what());
    }
}

std::expected<void, std::string> remove_dxvk(std::string_view install_path) {
    auto folder = page_path(install_path);
    if (!folder)
        return std::unexpected(std::string(kNulPathText));
    auto logger = log::get(kDxvkLogTarget);
    for (auto name : launcher::kDxvkDlls) {
        auto target = *folder / std::string(name);
        std::error_code error;
        if (auto metadata = platform::file_metadata(target); !metadata) {
            // A DLL that is already gone is passed over, so a removal that stopped halfway can be
            // run again. Any other metadata error counts as a failure to remove.
            if (platform::is_not_found(metadata.error()))
                continue;
            error = metadata.error();
        } else {
            error = platform::delete_file(target);
        }
        if (error)
            return std::unexpected(
                fmt::format("Failed to remove {}: {}", name, platform::os_error_text(error)));
        logger->info("Removed DXVK DLL: {}", target.string());
    }
    logger->info("DXVK removal complete");
    return {};
}

} // namespace vx::commands::dxvk
