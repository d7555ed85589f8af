// The install's steps around the unpacking: the checks that the folders beside the executable are
// the launcher's, the new folder made and forced to disk, the swap, the rollback copy, and the
// repair of a swap that was cut off.
#include "framework/updater_install.h"
#include "framework/updater_log.h"

#include "framework/updater_install_list.h"
#include "framework/updater_package.h"
#include "lib/logging.h"
#include "platform/file_io.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "platform/self_update.h"

#include <fmt/format.h>

namespace vx::framework::updater {

namespace {

// The installation folder and the names the updater uses beside it.
struct Layout {
    std::filesystem::path folder;
    std::filesystem::path parent;
    std::string name;
    std::string executable_name;

    std::filesystem::path aside() const { return parent / ("." + name + ".aside"); }
    std::filesystem::path rollback() const { return parent / (name + ".old"); }
    std::string staging_prefix() const { return "." + name + ".update-"; }
};

std::expected<Layout, std::string> layout_of(const std::filesystem::path &executable) {
    Layout at{executable.parent_path(), executable.parent_path().parent_path(),
              executable.parent_path().filename().string(), executable.filename().string()};
    if (at.name.empty() || at.parent == at.folder || at.executable_name.empty())
        return std::unexpected(fmt::format(
            "the launcher is not installed in a folder of its own: {}", at.folder.string()));
    return at;
}

std::filesystem::file_type type_of(const std::filesystem::path &path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type();
}

std::unexpected<std::string> failed(std::string_view what, const std::filesystem::path &path,
                                    const std::error_code &ec) {
    return std::unexpected(
        fmt::format("{} {}: {}", what, path.string(), platform::os_error_text(ec)));
}

// Removes a folder of the launcher's beside the installation (a rollback copy, a staging folder)
// with everything in it, never following a link out nor entering another file system.
std::expected<void, platform::RemovalFailure> remove_beside(const Layout &at,
                                                            const std::filesystem::path &folder) {
    return platform::remove_tree_beneath(at.parent, folder.filename().string());
}

// An earlier rollback copy may be removed only when it is the launcher's.
std::expected<void, std::string> check_rollback_replaceable(const Layout &at) {
    auto rollback = at.rollback();
    auto type = type_of(rollback);
    if (type == std::filesystem::file_type::not_found)
        return {};
    if (type != std::filesystem::file_type::directory)
        return std::unexpected(
            fmt::format("cannot replace the rollback copy: {} is not a folder", rollback.string()));
    if (auto owned = check_only_installed_files(rollback, at.executable_name); !owned)
        return std::unexpected("cannot replace the rollback copy: " + owned.error());
    return {};
}

std::expected<void, std::string> check_installation_owned(const Layout &at) {
    if (auto owned = check_only_installed_files(at.folder, at.executable_name); !owned)
        return std::unexpected(
            fmt::format("cannot update in place: {}; the launcher updates itself only from a "
                        "folder of its own",
                        owned.error()));
    return {};
}

// The replaced installation becomes the rollback copy, in place of an earlier one.
std::expected<void, std::string> keep_rollback(const std::filesystem::path &replaced,
                                               const Layout &at) {
    if (auto replaceable = check_rollback_replaceable(at); !replaceable)
        return replaceable;
    if (auto removed = remove_beside(at, at.rollback());
        !removed && !platform::is_not_found(removed.error().error))
        return std::unexpected(fmt::format("cannot remove {}: {}", at.rollback().string(),
                                           platform::removal_failure_text(removed.error())));
    std::error_code ec;
    std::filesystem::rename(replaced, at.rollback(), ec);
    if (ec)
        return failed("cannot move the replaced installation to", at.rollback(), ec);
    return {};
}

// Folders an install left when the process died while unpacking: new versions never swapped in.
void remove_staging_leftovers(const Layout &at) {
    std::error_code list_error;
    for (std::filesystem::directory_iterator it(at.parent, list_error), end;
         !list_error && it != end; it.increment(list_error)) {
        if (it->path().filename().string().starts_with(at.staging_prefix()))
            (void)remove_beside(at, it->path());
    }
}

// The checks that come before anything is written: an interrupted swap repaired, and the
// installation and rollback folders holding nothing but the launcher's own files.
std::expected<void, std::string> check_before_install(const std::filesystem::path &executable,
                                                      const Layout &at) {
    if (auto recovered = recover_interrupted_install(executable); !recovered)
        return recovered;
    if (auto owned = check_installation_owned(at); !owned)
        return owned;
    return check_rollback_replaceable(at);
}

// Unpacks the package into `staging` and makes it a complete installation: the executable
// present, the folder's mode, the list of installed files, everything forced to disk.
std::expected<void, std::string> prepare_staging(const std::filesystem::path &archive,
                                                 const std::filesystem::path &staging,
                                                 const Layout &at) {
    // libarchive refuses to write through any link on the way, the folders above included.
    std::error_code ec;
    auto target = std::filesystem::canonical(staging, ec);
    if (ec)
        return failed("cannot resolve", staging, ec);
    auto names = extract_package(archive, target);
    if (!names)
        return std::unexpected("cannot unpack the package: " + names.error());
    auto fresh = std::filesystem::symlink_status(staging / at.executable_name, ec);
    if (fresh.type() != std::filesystem::file_type::regular ||
        (fresh.permissions() & std::filesystem::perms::owner_exec) == std::filesystem::perms::none)
        return std::unexpected(
            fmt::format("the package holds no launcher executable named {}", at.executable_name));
    if (auto mode = std::filesystem::status(at.folder, ec); !ec)
        std::filesystem::permissions(staging, mode.permissions(), ec);
    if (auto listed = write_install_list(staging, *names); !listed)
        return listed;
    if (auto synced = platform::sync_tree(staging); !synced)
        return std::unexpected("cannot write the update to disk: " + synced.error());
    return {};
}

// Puts `staging` in the installation folder's place; answers where the replaced one is now.
std::expected<std::filesystem::path, std::string>
swap_in(const std::filesystem::path &staging, const Layout &at, const SwapOptions &options) {
    if (options.allow_exchange) {
        auto exchanged = platform::exchange_folders(staging, at.folder);
        if (!exchanged)
            return std::unexpected(exchanged.error());
        if (*exchanged)
            return staging;
    }
    std::error_code ec;
    std::filesystem::rename(at.folder, at.aside(), ec);
    if (ec)
        return std::unexpected(platform::os_error_text(ec));
    if (options.while_aside)
        options.while_aside();
    std::filesystem::rename(staging, at.folder, ec);
    if (ec) {
        std::error_code back;
        std::filesystem::rename(at.aside(), at.folder, back);
        return std::unexpected(platform::os_error_text(ec));
    }
    return at.aside();
}

} // namespace

std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable) {
    auto at = layout_of(executable);
    if (!at || type_of(at->aside()) != std::filesystem::file_type::directory)
        return {};
    auto logger = log::get(kTarget);
    std::error_code ec;
    if (type_of(at->folder) == std::filesystem::file_type::not_found) {
        std::filesystem::rename(at->aside(), at->folder, ec);
        if (ec)
            return failed("cannot put back the installation from", at->aside(), ec);
        platform::sync_folder(at->parent);
        logger->warn("an interrupted update left {} aside; it is back in place",
                     at->folder.string());
        return {};
    }
    // The new version went in before the process stopped: the folder aside is the one it replaced.
    if (auto kept = keep_rollback(at->aside(), *at); !kept)
        return kept;
    platform::sync_folder(at->parent);
    logger->warn("an interrupted update had installed {}; the replaced version is in {}",
                 at->folder.string(), at->rollback().string());
    return {};
}

std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive, const std::filesystem::path &executable,
                const SwapOptions &swap) {
    auto at = layout_of(executable);
    if (!at)
        return std::unexpected(at.error());
    if (auto checked = check_before_install(executable, *at); !checked)
        return std::unexpected(checked.error());
    remove_staging_leftovers(*at);
    auto staging = platform::create_unique_folder(at->parent / at->staging_prefix());
    if (!staging)
        return std::unexpected(fmt::format("cannot write beside the installation folder {}: {}",
                                           at->folder.string(), staging.error()));
    bool swapped = false;
    struct Cleanup {
        const Layout &at;
        const std::filesystem::path &path;
        const bool &keep;
        ~Cleanup() {
            if (!keep)
                (void)remove_beside(at, path);
        }
    } cleanup{*at, *staging, swapped};
    if (auto prepared = prepare_staging(archive, *staging, *at); !prepared)
        return std::unexpected(prepared.error());
    // Checked again just before the swap: the folder may have changed while the package unpacked.
    if (auto owned = check_installation_owned(*at); !owned)
        return std::unexpected(owned.error());
    auto replaced = swap_in(*staging, *at, swap);
    if (!replaced)
        return std::unexpected(fmt::format("cannot swap the installation folder {}: {}",
                                           at->folder.string(), replaced.error()));
    swapped = true;

    auto logger = log::get(kTarget);
    if (auto kept = keep_rollback(*replaced, *at); !kept)
        logger->warn("the replaced installation stays at {}: {}", replaced->string(), kept.error());
    platform::sync_folder(at->parent);
    logger->info("installed the update into {}; the replaced version is in {}", at->folder.string(),
                 at->rollback().string());
    return executable;
}

} // namespace vx::framework::updater
