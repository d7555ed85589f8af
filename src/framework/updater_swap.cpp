// The entry-by-entry swap: the installed version copied aside, the new one renamed in entry by
// entry, what it no longer has removed, the executable last.
#include "framework/updater_swap.h"

#include "framework/updater_install_list.h"
#include "platform/file_io.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "platform/self_update.h"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace vx::framework::updater {

namespace {

std::filesystem::file_type entry_type(const std::filesystem::path &path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type();
}

bool entry_present(const std::filesystem::path &path) {
    return entry_type(path) != std::filesystem::file_type::not_found;
}

std::unexpected<SwapFailure> swap_failed(std::string message, bool started) {
    return std::unexpected(SwapFailure{std::move(message), started});
}

// Copies the installed version whole into `copy`, which must not exist: folders made anew, files
// as second links (copies where the file system has none), links as links.
std::expected<void, std::string> copy_installed(const std::filesystem::path &folder,
                                                const std::filesystem::path &copy) {
    std::error_code ec;
    if (!std::filesystem::create_directory(copy, folder, ec) || ec)
        return std::unexpected(fmt::format("cannot create {}: {}", copy.string(),
                                           ec ? platform::os_error_text(ec) : "it exists"));
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto &from = it->path();
        auto to = copy / from.lexically_relative(folder);
        switch (it->symlink_status(ec).type()) {
        case std::filesystem::file_type::directory:
            std::filesystem::create_directory(to, from, ec);
            break;
        case std::filesystem::file_type::regular:
            std::filesystem::create_hard_link(from, to, ec);
            if (ec) {
                ec.clear();
                std::filesystem::copy_file(from, to, ec);
            }
            break;
        case std::filesystem::file_type::symlink:
            std::filesystem::copy_symlink(from, to, ec);
            break;
        default:
            if (!ec)
                return std::unexpected(fmt::format("cannot keep {}: it is not a file, a folder or "
                                                   "a link",
                                                   from.string()));
        }
        if (ec)
            return std::unexpected(fmt::format("cannot keep {} in {}: {}", from.string(),
                                               to.string(), platform::os_error_text(ec)));
    }
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", folder.string(), platform::os_error_text(ec)));
    return {};
}

// The entries of the installation folder that the new version does not have, outermost only.
std::expected<std::vector<std::string>, std::string> dropped_entries(const InPlaceSwap &swap) {
    std::vector<std::string> dropped;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(swap.folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto name = it->path().lexically_relative(swap.folder).generic_string();
        if (swap.files.contains(name))
            continue;
        dropped.push_back(std::move(name));
        it.disable_recursion_pending();
    }
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", swap.folder.string(), platform::os_error_text(ec)));
    return dropped;
}

void run_step_hook(const InPlaceSwap &swap) {
    if (swap.after_step)
        swap.after_step();
}

// The installed version copied whole into `outgoing`, forced to disk and recorded. Nothing of the
// installation has changed yet: a copy cut off part way is made again.
std::expected<void, SwapFailure> keep_installed_version(const InPlaceSwap &swap) {
    if (entry_present(swap.outgoing))
        if (auto removed = platform::remove_tree_beneath(swap.outgoing.parent_path(),
                                                         swap.outgoing.filename().string());
            !removed)
            return swap_failed(fmt::format("cannot remove {}: {}", swap.outgoing.string(),
                                           platform::removal_failure_text(removed.error())),
                               false);
    if (auto copied = copy_installed(swap.folder, swap.outgoing); !copied)
        return swap_failed(copied.error(), false);
    if (auto synced = platform::sync_tree(swap.outgoing); !synced)
        return swap_failed("cannot write the replaced version to disk: " + synced.error(), false);
    platform::sync_folder(swap.outgoing.parent_path());
    if (auto marked = swap.mark_copied ? swap.mark_copied() : std::expected<void, std::string>{};
        !marked)
        return swap_failed(marked.error(), false);
    run_step_hook(swap);
    return {};
}

// The steps that change the installation folder, each followed by the step hook; the folders
// whose entries changed are synced at the end.
class InstallationSteps {
public:
    explicit InstallationSteps(const InPlaceSwap &swap) : swap_(swap), changed_{swap.folder} {}

    // The new version's entry `name` renamed into the installation, over a file or link there.
    std::expected<void, SwapFailure> move_in(const std::string &name) {
        auto from = swap_.incoming / name;
        auto to = swap_.folder / name;
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec)
            return swap_failed(fmt::format("cannot move {} to {}: {}", from.string(), to.string(),
                                           platform::os_error_text(ec)),
                               true);
        changed_.insert(to.parent_path());
        run_step_hook(swap_);
        return {};
    }

    // The installed entry `name` removed (the replaced version keeps it).
    std::expected<void, SwapFailure> remove(const std::string &name) {
        auto removed = platform::remove_tree_beneath(swap_.folder, name);
        if (!removed && !platform::is_not_found(removed.error().error))
            return swap_failed(fmt::format("cannot remove {}: {}", (swap_.folder / name).string(),
                                           platform::removal_failure_text(removed.error())),
                               true);
        changed_.insert((swap_.folder / name).parent_path());
        run_step_hook(swap_);
        return {};
    }

    // The changed folders forced to disk, and the new version's emptied folders removed.
    std::expected<void, SwapFailure> finish() {
        for (const auto &folder : changed_)
            platform::sync_folder(folder);
        auto removed = platform::remove_tree_beneath(swap_.incoming.parent_path(),
                                                     swap_.incoming.filename().string());
        if (!removed && !platform::is_not_found(removed.error().error))
            return swap_failed(fmt::format("cannot remove {}: {}", swap_.incoming.string(),
                                           platform::removal_failure_text(removed.error())),
                               true);
        platform::sync_folder(swap_.incoming.parent_path());
        run_step_hook(swap_);
        return {};
    }

private:
    const InPlaceSwap &swap_;
    std::set<std::filesystem::path> changed_;
};

// Each entry of the new version but the list and the executable, from wherever the swap stopped.
std::expected<void, SwapFailure> bring_in_entries(const InPlaceSwap &swap,
                                                  InstallationSteps &steps) {
    for (const auto &[name, entry] : swap.files) {
        if (name == kInstallListName || name == swap.executable_name ||
            !entry_present(swap.incoming / name))
            continue; // last, or moved in already (itself or a folder holding it)
        auto installed = entry_type(swap.folder / name);
        bool installed_folder = installed == std::filesystem::file_type::directory;
        if (entry.kind == "folder" && installed_folder)
            continue; // its entries move in one by one
        if (installed != std::filesystem::file_type::not_found &&
            (entry.kind == "folder" || installed_folder))
            if (auto removed = steps.remove(name); !removed)
                return removed; // another kind: the installed one is kept in `outgoing`
        if (auto moved = steps.move_in(name); !moved)
            return moved;
    }
    return {};
}

} // namespace

std::expected<void, SwapFailure> swap_in_place(const InPlaceSwap &swap) {
    if (!swap.copied)
        if (auto kept = keep_installed_version(swap); !kept)
            return kept;
    InstallationSteps steps(swap);
    if (auto brought = bring_in_entries(swap, steps); !brought)
        return brought;
    auto dropped = dropped_entries(swap);
    if (!dropped)
        return swap_failed(dropped.error(), true);
    for (const auto &name : *dropped)
        if (auto removed = steps.remove(name); !removed)
            return removed;
    for (const auto &name : {std::string(kInstallListName), swap.executable_name})
        if (entry_present(swap.incoming / name))
            if (auto moved = steps.move_in(name); !moved)
                return moved;
    return steps.finish();
}

} // namespace vx::framework::updater
