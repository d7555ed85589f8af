// check_install_valid, check_install_state_remote and validate_remote_files.
#include "commands/patch/install_checks.h"
#include "commands/patch/patch_log.h"

#include "commands/patch/file_presence.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/manifest.h"
#include "patcher/manifest_shared.h"
#include "platform/file_access.h"

#include <chrono>

namespace vx::commands::patch {

namespace {

// Answers how complete an installation is by comparing file lists with metadata on disk. The three
// checks differ in where the list comes from: the folder's own manifest, the channel's remote
// manifest or the caller. The first counts only absent files against validity, while the other two
// also count files of the wrong size. Lists in the replies are capped but the counts are not, so a
// count can exceed the length of its list. This limit is passed to the remote fetch, not applied
// to the disk checks after it.
constexpr std::chrono::seconds kRemoteCheckTimeLimit{10};

std::vector<std::string> first_paths(std::vector<std::string> paths, std::size_t cap) {
    if (paths.size() > cap)
        paths.resize(cap);
    return paths;
}

// Files outweigh the version: without a recorded version, complete files give "installed-unknown".
// With version 1.0 recorded and 1.1 remote, complete files give "installed-outdated", and so do
// incomplete files at any version while the folder exists. Only a vanished folder turns a recorded
// version into "not-installed".
std::string_view install_state(const std::optional<std::string> &installed_version,
                               const std::string &remote_version, bool files_valid,
                               const std::filesystem::path &install_dir) {
    if (!installed_version)
        return files_valid ? "installed-unknown" : "not-installed";
    if (files_valid)
        return *installed_version == remote_version ? "installed-current" : "installed-outdated";
    return folder_exists(install_dir) ? "installed-outdated" : "not-installed";
}

} // namespace

std::expected<InstallCheck, std::string> check_install_valid(const std::string &install_path) {
    std::filesystem::path install_dir(install_path);
    auto manifest_path = install_dir / patcher::kManifestFileName;
    // A folder without a manifest is an ordinary answer with a reason, whereas a manifest that
    // cannot be read is returned as an error.
    if (!platform::file_metadata(manifest_path))
        return InstallCheck{0, std::nullopt, "no_manifest", 0, false};
    auto manifest = patcher::read_manifest_file(manifest_path);
    if (!manifest)
        return std::unexpected(patcher::patch_error_to_json(manifest.error()));

    // Only presence counts here: a file of another size is present.
    auto missing = find_differences_on_disk(install_dir, manifest->files).missing;
    auto total = manifest->files.size();
    // A manifest that lists no files therefore counts as valid, with a total of 0.
    bool valid = missing.empty();
    logger()->info("Install check: {}/{} files present (valid={})", total - missing.size(), total,
                   valid);
    // Braced initialisers are evaluated left to right, so the full count is taken before `missing`
    // is moved into the capped list.
    return InstallCheck{missing.size(), first_paths(std::move(missing), kInstallCheckListCap),
                        valid ? "ok" : "files_missing", total, valid};
}

std::expected<RemoteInstallState, std::string>
check_install_state_remote(const std::string &channel, const std::string &install_path,
                           const std::optional<std::string> &installed_version) {
    std::filesystem::path install_dir{std::string(text::trim(install_path))};
    // Checks of one channel at the same moment share one fetch and one copy of its target.
    auto target = patcher::fetch_shared_target(patcher::updater_manifest_url(channel), channel,
                                               kRemoteCheckTimeLimit);
    if (!target)
        return std::unexpected(patcher::patch_error_to_json(target.error()));
    // These references point into the fetched target, so `target` has to stay alive until the
    // reply is built.
    const auto &entries = (*target)->manifest.entries;
    const auto &files = (*target)->files;
    const auto &remote_version = (*target)->version;
    std::size_t total = files.size();

    // Starts from the answer for an absent folder, where every file is missing and no file needs a
    // query; the count restarts at 0 once the folder is found.
    std::size_t missing = total;
    std::size_t wrong_size = 0;
    if (folder_exists(install_dir)) {
        missing = 0;
        // `files` holds indices into `entries`, not the entries themselves.
        for (std::size_t index : files) {
            auto file = entries[index];
            switch (check_on_disk(install_dir, file.name, file.size)) {
            case OnDisk::Missing:
                ++missing;
                break;
            case OnDisk::WrongSize:
                ++wrong_size;
                break;
            case OnDisk::Present:
                break;
            }
        }
    }
    bool files_valid = missing == 0 && wrong_size == 0;
    auto state = install_state(installed_version, remote_version, files_valid, install_dir);
    // Used only for the log line; `install_state` makes its own comparison.
    bool version_match = installed_version && *installed_version == remote_version;
    logger()->info("Remote install state check: state={}, version_match={}, files_valid={} ({} "
                   "missing, {} wrong_size), remote_version={}",
                   state, version_match, files_valid, missing, wrong_size, remote_version);
    // Filled by position, and the three counts share a type, so a changed member order would mix
    // them up without a compile error.
    return RemoteInstallState{files_valid,        missing, remote_version,
                              std::string(state), total,   wrong_size};
}

RemoteFileValidation
validate_remote_files(const std::string &install_path,
                      const std::vector<patcher::ExpectedFile> &expected_files) {
    std::filesystem::path install_dir{std::string(text::trim(install_path))};
    std::size_t total = expected_files.size();
    // With 50 expected files and no folder, the reply counts 50 missing but lists the first 20.
    if (!folder_exists(install_dir)) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < total && i < kRemoteValidationListCap; ++i)
            paths.push_back(expected_files[i].path);
        return RemoteFileValidation{total, std::move(paths), total, false, 0};
    }

    auto found = find_differences_on_disk(install_dir, expected_files);
    // Both counts are taken before the lists are merged, because the move below empties
    // `found.missing`.
    auto missing = found.missing.size();
    auto wrong_size = found.wrong_size.size();
    bool valid = missing == 0 && wrong_size == 0;
    // "Present" here includes files of the wrong size: of 100 files with 3 missing and 2 wrong,
    // the log says 97/100 present.
    logger()->info("Remote file validation: {}/{} present, {} missing, {} wrong size (valid={})",
                   total - missing, total, missing, wrong_size, valid);

    // Missing paths go first, so the cap drops wrong-size paths before them: 18 missing and 5
    // wrong-size files list all 18 and only 2 of the others.
    auto listed = std::move(found.missing);
    listed.insert(listed.end(), found.wrong_size.begin(), found.wrong_size.end());
    return RemoteFileValidation{missing, first_paths(std::move(listed), kRemoteValidationListCap),
                                total, valid, wrong_size};
}

} // namespace vx::commands::patch
