// The install's steps around the unpacking: the checks that the folders beside the executable are
// the launcher's, the new folder made, forced to disk and recorded in the journal, the swap (the
// folders exchanged, or the entries replaced one by one), the rollback copy, and finishing an
// update the journal records as cut off.
#include "framework/updater_install.h"
#include "framework/updater_log.h"

#include "framework/updater_install_list.h"
#include "framework/updater_journal.h"
#include "framework/updater_package.h"
#include "framework/updater_swap.h"
#include "lib/logging.h"
#include "lib/safe_path.h"
#include "platform/file_io.h"
#include "platform/file_removal.h"
#include "platform/os_error.h"
#include "platform/self_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vx::framework::updater {

namespace {

// The installation folder and the names the updater uses beside it.
struct Layout {
    std::filesystem::path folder;
    std::filesystem::path parent;
    std::string name;
    std::string executable_name;

    // The journal of the update in progress.
    std::filesystem::path journal() const { return parent / ("." + name + ".journal.json"); }
    std::filesystem::path rollback() const { return parent / (name + ".old"); }
    // The new version is unpacked into a folder of this prefix and six random characters; the
    // entry-by-entry swap keeps the replaced version in the folder of the other prefix and the
    // same characters.
    std::string staging_prefix() const { return "." + name + ".update-"; }
    std::string replaced_prefix() const { return "." + name + ".replaced-"; }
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

bool is_present(const std::filesystem::path &path) {
    return type_of(path) != std::filesystem::file_type::not_found;
}

std::unexpected<std::string> failed(std::string_view what, const std::filesystem::path &path,
                                    const std::error_code &ec) {
    return std::unexpected(
        fmt::format("{} {}: {}", what, path.string(), platform::os_error_text(ec)));
}

// Removes a folder of the launcher's beside the installation (a staging folder, a replaced
// version) with everything in it, never following a link out nor entering another file system.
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

// The replaced installation becomes the rollback copy, in place of an earlier one. The earlier
// one is removed with its list last, so that a removal cut off is finished by the next.
std::expected<void, std::string> keep_rollback(const std::filesystem::path &replaced,
                                               const Layout &at) {
    if (auto owned = check_only_installed_files(replaced, at.executable_name); !owned)
        return std::unexpected(owned.error());
    if (auto replaceable = check_rollback_replaceable(at); !replaceable)
        return replaceable;
    if (auto removed = remove_installed_folder(at.parent, at.rollback().filename().string());
        !removed && !platform::is_not_found(removed.error().error))
        return std::unexpected(fmt::format("cannot remove {}: {}", at.rollback().string(),
                                           platform::removal_failure_text(removed.error())));
    std::error_code ec;
    std::filesystem::rename(replaced, at.rollback(), ec);
    if (ec)
        return failed("cannot move the replaced installation to", at.rollback(), ec);
    return {};
}

// The end of a swap: the replaced version becomes the rollback copy where it can (else it stays
// where it is, as the log says), and the journal goes.
std::expected<void, std::string> close_swap(const std::filesystem::path &replaced,
                                            const Layout &at) {
    if (auto kept = keep_rollback(replaced, at); !kept)
        log::get(kTarget)->warn("the replaced installation stays at {}: {}", replaced.string(),
                                kept.error());
    platform::sync_folder(at.parent);
    return remove_journal(at.journal());
}

// The swap from wherever it stopped: the folders exchanged in one step where the file system can
// and nothing has moved yet, else entry by entry. Answers where the replaced version is.
std::expected<std::filesystem::path, SwapFailure> run_swap(const Layout &at, Journal &journal,
                                                           const SwapOptions &options) {
    auto incoming = at.parent / journal.incoming;
    auto outgoing = at.parent / journal.outgoing;
    if (!journal.copied && options.allow_exchange) {
        auto exchanged = platform::exchange_folders(incoming, at.folder);
        if (!exchanged)
            return std::unexpected(SwapFailure{exchanged.error(), false});
        if (*exchanged) {
            platform::sync_folder(at.parent);
            if (options.after_move)
                options.after_move();
            if (is_present(outgoing)) // a copy of an earlier try, cut off part way
                (void)remove_beside(at, outgoing);
            return incoming;
        }
    }
    InPlaceSwap swap{.folder = at.folder,
                     .incoming = incoming,
                     .outgoing = outgoing,
                     .executable_name = at.executable_name,
                     .files = journal.files,
                     .copied = journal.copied,
                     .mark_copied =
                         [&] {
                             journal.copied = true;
                             return write_journal(at.journal(), journal);
                         },
                     .after_step = options.after_move};
    if (auto swapped = swap_in_place(swap); !swapped)
        return std::unexpected(swapped.error());
    return outgoing;
}

bool is_unique_suffix(std::string_view suffix) {
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(),
                                             [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A journal names only folders of the launcher's own names beside the installation, and a new
// version that holds the launcher's executable.
std::expected<void, std::string> check_journal(const Journal &journal, const Layout &at) {
    auto prefix = at.staging_prefix();
    if (!journal.incoming.starts_with(prefix) ||
        !is_unique_suffix(std::string_view(journal.incoming).substr(prefix.size())))
        return std::unexpected(fmt::format("it names {} as the new version", journal.incoming));
    if (journal.stage == kStageUnpack)
        return {};
    if (journal.stage != kStageSwap)
        return std::unexpected(fmt::format("its stage {} is unknown", journal.stage));
    if (journal.outgoing != at.replaced_prefix() + journal.incoming.substr(prefix.size()))
        return std::unexpected(
            fmt::format("it names {} as the replaced version", journal.outgoing));
    auto executable = journal.files.find(at.executable_name);
    if (executable == journal.files.end() || executable->second.kind != "file")
        return std::unexpected(std::string("its new version holds no launcher executable"));
    for (const auto &[name, entry] : journal.files) {
        auto slash = name.rfind('/');
        auto parent = slash == std::string::npos ? journal.files.end()
                                                 : journal.files.find(name.substr(0, slash));
        if (!is_safe_relative_path(name) || name.find('\\') != std::string::npos ||
            std::filesystem::path(name).lexically_normal().generic_string() != name ||
            (slash != std::string::npos &&
             (parent == journal.files.end() || parent->second.kind != "folder")) ||
            (entry.kind != "folder" && entry.kind != "file" && entry.kind != "link"))
            return std::unexpected(
                fmt::format("its new version holds an entry {} of kind {}", name, entry.kind));
    }
    return {};
}

// Everything beside the installation named like the launcher's folders that no recorded update
// made stays where it is: it is only logged.
void log_unrecorded(const Layout &at, const Journal *journal) {
    const auto prefix = "." + at.name + ".";
    const auto journal_name = at.journal().filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(at.parent, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (!name.starts_with(prefix) || name == journal_name ||
            (journal && (name == journal->incoming || name == journal->outgoing)))
            continue;
        log::get(kTarget)->warn("{} is left alone: no update this launcher recorded made it",
                                it->path().string());
    }
}

// The installation holds nothing but entries of the version it had or of the new one, and the
// replaced version is whole where the journal says it is.
std::expected<void, std::string> check_swap_owned(const Layout &at, const Journal &journal) {
    if (!journal.copied)
        return check_only_installed_files(at.folder, at.executable_name);
    auto outgoing = at.parent / journal.outgoing;
    if (type_of(outgoing) != std::filesystem::file_type::directory)
        return std::unexpected(
            fmt::format("the replaced version is missing from {}", outgoing.string()));
    if (auto owned = check_only_installed_files(outgoing, at.executable_name); !owned)
        return owned;
    auto names = installed_names(outgoing, at.executable_name);
    if (!names)
        return std::unexpected(names.error());
    for (const auto &[name, entry] : journal.files)
        names->insert(name);
    return check_holds_only(at.folder, *names);
}

// Finishes the update a journal records, from wherever it stopped, once everything it would move
// is what the update made: the new version as the journal describes it, an installation holding
// nothing but the two versions' entries, a replaced version holding nothing but the launcher's.
std::expected<void, std::string> finish_recorded(const Layout &at, Journal journal,
                                                 const SwapOptions &options) {
    auto logger = log::get(kTarget);
    auto incoming = at.parent / journal.incoming;
    auto refused = [&](const std::string &why) {
        return std::unexpected(
            fmt::format("cannot finish the interrupted update of {}: {}; nothing was moved",
                        at.folder.string(), why));
    };
    if (journal.stage == kStageUnpack) {
        if (auto removed = remove_beside(at, incoming);
            !removed && !platform::is_not_found(removed.error().error))
            return std::unexpected(fmt::format("cannot remove {}: {}", incoming.string(),
                                               platform::removal_failure_text(removed.error())));
        logger->info("an update cut off while it was unpacked is removed from {}",
                     incoming.string());
        return remove_journal(at.journal());
    }

    auto incoming_type = type_of(incoming);
    if (incoming_type == std::filesystem::file_type::not_found &&
        (!journal.copied || !is_present(at.parent / journal.outgoing)))
        return remove_journal(at.journal()); // swapped, and the rollback copy kept
    if (incoming_type != std::filesystem::file_type::not_found &&
        incoming_type != std::filesystem::file_type::directory)
        return refused(fmt::format("{} is not a folder", incoming.string()));
    if (incoming_type == std::filesystem::file_type::directory) {
        auto differs = first_difference(incoming, journal.files, false);
        if (!differs)
            return refused(differs.error());
        if (!differs->empty()) {
            // The folders were exchanged: the installation is the new version, whole, and the
            // folder beside it the version it replaced.
            auto installed = journal.copied ? std::expected<std::string, std::string>("")
                                            : first_difference(at.folder, journal.files, true);
            if (journal.copied || !installed || !installed->empty())
                return refused(fmt::format("{} holds {}, which is not what the update unpacked",
                                           incoming.string(), *differs));
            if (auto closed = close_swap(incoming, at); !closed)
                return closed;
            logger->warn("an interrupted update of {} is finished; the replaced version is in {}",
                         at.folder.string(), at.rollback().string());
            return {};
        }
    } else if (auto installed = first_difference(at.folder, journal.files, true);
               !installed || !installed->empty()) {
        return refused(installed ? fmt::format("{} holds {}, which is not what the update "
                                               "unpacked",
                                               at.folder.string(), *installed)
                                 : installed.error());
    }
    if (auto owned = check_swap_owned(at, journal); !owned)
        return refused(owned.error());

    logger->info("finishing the interrupted update of {} from the package of SHA-256 {}",
                 at.folder.string(), journal.package);
    auto replaced = run_swap(at, journal, options);
    if (!replaced)
        return std::unexpected("cannot finish an interrupted update: " + replaced.error().message);
    if (auto closed = close_swap(*replaced, at); !closed)
        return closed;
    logger->warn("an interrupted update of {} is finished; the replaced version is in {}",
                 at.folder.string(), at.rollback().string());
    return {};
}

// The checks that come before anything is written: an update the journal records finished, and
// the installation and rollback folders holding nothing but the launcher's own files.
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

// The journal of a swap about to start: the unpacked new version described entry by entry.
std::expected<void, std::string> record_swap(const std::filesystem::path &archive, const Layout &at,
                                             Journal &journal) {
    auto files = describe_tree(at.parent / journal.incoming);
    if (!files)
        return std::unexpected(files.error());
    auto package = file_sha256(archive);
    if (!package)
        return std::unexpected(package.error());
    journal.stage = kStageSwap;
    journal.outgoing = at.replaced_prefix() + journal.incoming.substr(at.staging_prefix().size());
    journal.package = std::move(*package);
    journal.files = std::move(*files);
    return write_journal(at.journal(), journal);
}

} // namespace

std::expected<void, std::string>
recover_interrupted_install(const std::filesystem::path &executable) {
    auto at = layout_of(executable);
    if (!at)
        return {};
    auto journal = read_journal(at->journal());
    if (journal && *journal)
        if (auto valid = check_journal(**journal, *at); !valid)
            journal = std::unexpected(valid.error());
    log_unrecorded(*at, journal && *journal ? &**journal : nullptr);
    if (!journal)
        return std::unexpected(
            fmt::format("the update journal {} cannot be used: {}; nothing was moved",
                        at->journal().string(), journal.error()));
    if (!*journal)
        return {};
    return finish_recorded(*at, std::move(**journal), {});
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
    auto staging = platform::create_unique_folder(at->parent / at->staging_prefix());
    if (!staging)
        return std::unexpected(fmt::format("cannot write beside the installation folder {}: {}",
                                           at->folder.string(), staging.error()));
    Journal journal{.stage = std::string(kStageUnpack), .incoming = staging->filename().string()};
    // Until the installation changes, a failure leaves nothing of the update behind.
    bool keep = false;
    struct Cleanup {
        const Layout &at;
        const Journal &journal;
        const bool &keep;
        ~Cleanup() {
            if (keep)
                return;
            (void)remove_beside(at, at.parent / journal.incoming);
            if (!journal.outgoing.empty())
                (void)remove_beside(at, at.parent / journal.outgoing);
            (void)remove_journal(at.journal());
        }
    } cleanup{*at, journal, keep};
    if (auto recorded = write_journal(at->journal(), journal); !recorded)
        return std::unexpected(recorded.error());
    if (auto prepared = prepare_staging(archive, *staging, *at); !prepared)
        return std::unexpected(prepared.error());
    if (swap.after_unpack)
        swap.after_unpack();
    // Checked again just before the swap: the folder may have changed while the package unpacked.
    if (auto owned = check_installation_owned(*at); !owned)
        return std::unexpected(owned.error());
    if (auto recorded = record_swap(archive, *at, journal); !recorded)
        return std::unexpected(recorded.error());

    auto replaced = run_swap(*at, journal, swap);
    if (!replaced) {
        // A swap cut off part way is finished by the next start, not undone.
        keep = replaced.error().started;
        return std::unexpected(fmt::format("cannot swap the installation folder {}: {}{}",
                                           at->folder.string(), replaced.error().message,
                                           keep ? "; the next start finishes the update" : ""));
    }
    keep = true;
    if (auto closed = close_swap(*replaced, *at); !closed)
        log::get(kTarget)->warn("{}", closed.error());
    log::get(kTarget)->info("installed the update into {}; the replaced version is in {}",
                            at->folder.string(), at->rollback().string());
    return executable;
}

} // namespace vx::framework::updater
