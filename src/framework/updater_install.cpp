// The install's steps around the unpacking: the checks that the folders beside the executable are
// the launcher's, the new folder made and forced to disk, the swap (the folders exchanged, or the
// entries replaced one by one), the rollback copy, and finishing a swap that was cut off.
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

#include <algorithm>
#include <set>
#include <vector>

namespace vx::framework::updater {

namespace {

// The installation folder and the names the updater uses beside it.
struct Layout {
    std::filesystem::path folder;
    std::filesystem::path parent;
    std::string name;
    std::string executable_name;

    // Left by the folder-moving swap of earlier builds.
    std::filesystem::path aside() const { return parent / ("." + name + ".aside"); }
    // The entry-by-entry swap: the new version, complete, waiting to move in; the entries it
    // replaced, which become the rollback copy.
    std::filesystem::path incoming() const { return parent / ("." + name + ".incoming"); }
    std::filesystem::path outgoing() const { return parent / ("." + name + ".outgoing"); }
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

bool is_present(const std::filesystem::path &path) {
    return type_of(path) != std::filesystem::file_type::not_found;
}

// The names directly in a folder, sorted.
std::expected<std::vector<std::string>, std::string>
entries_of(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return failed("cannot read", folder, ec);
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the installed executable for the rollback copy, made while it stays in place: a
// second link to it, or where the file system has none a copy.
std::expected<void, std::string> keep_executable_copy(const std::filesystem::path &executable,
                                                      const std::filesystem::path &copy) {
    std::error_code ec;
    std::filesystem::remove(copy, ec); // a copy cut off part way
    std::filesystem::create_hard_link(executable, copy, ec);
    if (!ec)
        return {};
    std::filesystem::copy_file(executable, copy, ec);
    if (ec)
        return failed("cannot keep a copy of the launcher in", copy, ec);
    return {};
}

// The entry-by-entry swap, from wherever it stopped: every entry of the new version moves from
// `incoming` into the installation folder, each entry it replaces (and each the new version no
// longer has) moves to `outgoing`, then the list, and last the executable by one rename over the
// installed one, whose copy `outgoing` keeps. The installation folder itself never moves, so a
// launcher is at its path at every moment.
std::expected<void, std::string> move_in_place(const Layout &at, const SwapOptions &options) {
    const auto incoming = at.incoming();
    const auto outgoing = at.outgoing();
    const std::string list_name(kInstallListName);
    auto names = installed_names(is_present(incoming / list_name) ? incoming : at.folder,
                                 at.executable_name);
    if (!names)
        return std::unexpected(names.error());
    std::set<std::string> kept{at.executable_name, list_name};
    for (const auto &name : *names)
        kept.insert(name.substr(0, name.find('/')));

    std::error_code ec;
    std::filesystem::create_directory(outgoing, ec);
    if (ec)
        return failed("cannot create", outgoing, ec);
    auto move = [&](const std::filesystem::path &from,
                    const std::filesystem::path &to) -> std::expected<void, std::string> {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        if (error)
            return std::unexpected(fmt::format("cannot move {} to {}: {}", from.string(),
                                               to.string(), platform::os_error_text(error)));
        if (options.after_move)
            options.after_move();
        return {};
    };

    auto arriving = entries_of(incoming);
    if (!arriving)
        return std::unexpected(arriving.error());
    for (const auto &name : *arriving) {
        if (name == at.executable_name || name == list_name)
            continue;
        if (is_present(at.folder / name))
            if (auto out = move(at.folder / name, outgoing / name); !out)
                return out;
        if (auto in = move(incoming / name, at.folder / name); !in)
            return in;
    }
    auto installed = entries_of(at.folder);
    if (!installed)
        return std::unexpected(installed.error());
    for (const auto &name : *installed)
        if (!kept.contains(name))
            if (auto out = move(at.folder / name, outgoing / name); !out)
                return out;
    if (is_present(incoming / list_name)) {
        if (is_present(at.folder / list_name))
            if (auto out = move(at.folder / list_name, outgoing / list_name); !out)
                return out;
        if (auto in = move(incoming / list_name, at.folder / list_name); !in)
            return in;
    }
    if (is_present(incoming / at.executable_name)) {
        auto executable = at.folder / at.executable_name;
        if (auto copied = keep_executable_copy(executable, outgoing / at.executable_name); !copied)
            return copied;
        if (auto synced = platform::sync_tree(outgoing); !synced)
            return std::unexpected("cannot write the replaced version to disk: " + synced.error());
        if (options.after_move)
            options.after_move();
        if (auto in = move(incoming / at.executable_name, executable); !in)
            return in;
    }
    platform::sync_folder(at.folder);
    std::filesystem::remove(incoming, ec); // empty now
    if (ec)
        return failed("cannot remove", incoming, ec);
    platform::sync_folder(at.parent);
    return {};
}

// Puts `staging` in the installation folder's place; answers where the replaced version is now.
std::expected<std::filesystem::path, std::string>
swap_in(const std::filesystem::path &staging, const Layout &at, const SwapOptions &options) {
    if (options.allow_exchange) {
        auto exchanged = platform::exchange_folders(staging, at.folder);
        if (!exchanged)
            return std::unexpected(exchanged.error());
        if (*exchanged)
            return staging;
    }
    // From this rename on the new version is complete beside the installation: a swap cut off
    // after it is finished, not undone.
    std::error_code ec;
    std::filesystem::rename(staging, at.incoming(), ec);
    if (ec)
        return failed("cannot move the new version to", at.incoming(), ec);
    platform::sync_folder(at.parent);
    if (auto moved = move_in_place(at, options); !moved)
        return std::unexpected(moved.error() + "; the next start finishes the update");
    return at.outgoing();
}

// Finishes an entry-by-entry swap that was cut off; answers whether there was one.
std::expected<bool, std::string> finish_interrupted_swap(const Layout &at) {
    if (type_of(at.incoming()) == std::filesystem::file_type::directory) {
        if (auto moved = move_in_place(at, {}); !moved)
            return std::unexpected("cannot finish an interrupted update: " + moved.error());
    } else if (type_of(at.outgoing()) != std::filesystem::file_type::directory) {
        return false;
    }
    if (auto kept = keep_rollback(at.outgoing(), at); !kept)
        return std::unexpected(kept.error());
    platform::sync_folder(at.parent);
    log::get(kTarget)->warn(
        "an interrupted update of {} is finished; the replaced version is in {}",
        at.folder.string(), at.rollback().string());
    return true;
}

} // namespace

std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable) {
    auto at = layout_of(executable);
    if (!at)
        return {};
    if (auto finished = finish_interrupted_swap(*at); !finished || *finished)
        return finished ? std::expected<void, std::string>{} : std::unexpected(finished.error());
    if (type_of(at->aside()) != std::filesystem::file_type::directory)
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

std::expected<void, std::string> check_install_target(const std::filesystem::path &executable) {
    auto at = layout_of(executable);
    if (!at)
        return std::unexpected(at.error());
    return check_before_install(executable, *at);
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
    if (swap.after_unpack)
        swap.after_unpack();
    // Checked again just before the swap: the folder may have changed while the package unpacked.
    if (auto owned = check_installation_owned(*at); !owned)
        return std::unexpected(owned.error());
    auto replaced = swap_in(*staging, *at, swap);
    // Swapped, or on its way in (a swap cut off part way is finished, not undone).
    swapped = replaced.has_value() || !is_present(*staging);
    if (!replaced)
        return std::unexpected(fmt::format("cannot swap the installation folder {}: {}",
                                           at->folder.string(), replaced.error()));

    auto logger = log::get(kTarget);
    if (auto kept = keep_rollback(*replaced, *at); !kept)
        logger->warn("the replaced installation stays at {}: {}", replaced->string(), kept.error());
    platform::sync_folder(at->parent);
    logger->info("installed the update into {}; the replaced version is in {}", at->folder.string(),
                 at->rollback().string());
    return executable;
}

} // namespace vx::framework::updater
