// check_install_valid, check_install_state_remote and validate_remote_files.
#include "commands/patch/install_checks.h"

#include "commands/patch/file_presence.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/manifest.h"
#include "patcher/manifest_fetch.h"
#include "platform/file_access.h"

#include <chrono>

namespace vx::commands::patch {

namespace {

constexpr std::chrono::seconds kRemoteCheckTimeLimit{10};

auto logger() {
    return log::get("vx_launcher_lib::commands::patch");
}

Json first_paths(const std::vector<std::string> &paths, std::size_t cap) {
    Json list = Json::array();
    for (std::size_t i = 0; i < paths.size() && i < cap; ++i)
        list.push_back(paths[i]);
    return list;
}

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

std::expected<Json, std::string> check_install_valid(const std::string &install_path) {
    std::filesystem::path install_dir(install_path);
    auto manifest_path = install_dir / patcher::kManifestFileName;
    if (!platform::file_metadata(manifest_path)) {
        Json reply = Json::object();
        reply["missingFiles"] = 0;
        reply["reason"] = "no_manifest";
        reply["totalFiles"] = 0;
        reply["valid"] = false;
        return reply;
    }
    auto manifest = patcher::read_manifest_file(manifest_path);
    if (!manifest)
        return std::unexpected(patcher::patch_error_to_json(manifest.error()));

    std::vector<std::string> missing;
    for (const auto &file : manifest->files)
        if (check_on_disk(install_dir, file.path, file.size) == OnDisk::Missing)
            missing.push_back(file.path);
    auto total = manifest->files.size();
    bool valid = missing.empty();
    logger()->info("Install check: {}/{} files present (valid={})", total - missing.size(), total,
                   valid);

    Json reply = Json::object();
    reply["missingFiles"] = missing.size();
    reply["missingList"] = first_paths(missing, kInstallCheckListCap);
    reply["reason"] = valid ? "ok" : "files_missing";
    reply["totalFiles"] = total;
    reply["valid"] = valid;
    return reply;
}

std::expected<Json, std::string>
check_install_state_remote(const std::string &channel, const std::string &install_path,
                           const std::optional<std::string> &installed_version) {
    std::filesystem::path install_dir{std::string(text::trim(install_path))};
    auto channel_manifest = patcher::fetch_updater_manifest(patcher::updater_manifest_url(channel),
                                                            kRemoteCheckTimeLimit);
    if (!channel_manifest)
        return std::unexpected(patcher::patch_error_to_json(channel_manifest.error()));
    auto plan = patcher::build_updater_plan(*channel_manifest, channel);
    const auto &remote_version = plan.version;
    std::size_t total = plan.files.size();

    std::size_t missing = 0;
    std::size_t wrong_size = 0;
    if (!folder_exists(install_dir)) {
        missing = total;
    } else {
        for (const auto &file : plan.files) {
            switch (check_on_disk(install_dir, file.path, file.size)) {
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
    bool version_match = installed_version && *installed_version == remote_version;
    logger()->info("Remote install state check: state={}, version_match={}, files_valid={} ({} "
                   "missing, {} wrong_size), remote_version={}",
                   state, version_match, files_valid, missing, wrong_size, remote_version);

    Json reply = Json::object();
    reply["filesValid"] = files_valid;
    reply["missingFiles"] = missing;
    reply["remoteVersion"] = remote_version;
    reply["state"] = state;
    reply["totalFiles"] = total;
    reply["wrongSizeFiles"] = wrong_size;
    return reply;
}

Json validate_remote_files(const std::string &install_path,
                           const std::vector<patcher::ExpectedFile> &expected_files) {
    std::filesystem::path install_dir{std::string(text::trim(install_path))};
    std::size_t total = expected_files.size();
    Json reply = Json::object();
    if (!folder_exists(install_dir)) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < total && i < kRemoteValidationListCap; ++i)
            paths.push_back(expected_files[i].path);
        reply["missingFiles"] = total;
        reply["missingList"] = first_paths(paths, kRemoteValidationListCap);
        reply["totalFiles"] = total;
        reply["valid"] = false;
        reply["wrongSizeFiles"] = 0;
        return reply;
    }

    std::vector<std::string> missing;
    std::vector<std::string> wrong_size;
    for (const auto &file : expected_files) {
        switch (check_on_disk(install_dir, file.path, file.size)) {
        case OnDisk::Missing:
            missing.push_back(file.path);
            break;
        case OnDisk::WrongSize:
            wrong_size.push_back(file.path);
            break;
        case OnDisk::Present:
            break;
        }
    }
    bool valid = missing.empty() && wrong_size.empty();
    logger()->info("Remote file validation: {}/{} present, {} missing, {} wrong size (valid={})",
                   total - missing.size(), total, missing.size(), wrong_size.size(), valid);

    auto listed = missing;
    listed.insert(listed.end(), wrong_size.begin(), wrong_size.end());
    reply["missingFiles"] = missing.size();
    reply["missingList"] = first_paths(listed, kRemoteValidationListCap);
    reply["totalFiles"] = total;
    reply["valid"] = valid;
    reply["wrongSizeFiles"] = wrong_size.size();
    return reply;
}

} // namespace vx::commands::patch
