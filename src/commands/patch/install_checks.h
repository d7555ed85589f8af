// Three read-only answers to the page about an installation folder, from file metadata alone:
// against its own ".manifest.json" (presence), against the channel's manifest on the update
// server (presence and size, and an install state), and against a list the page supplies.
// The replies' keys stand in alphabetical order.
#pragma once

#include "lib/record.h"
#include "patcher/manifest_updater.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::commands::patch {

inline constexpr std::size_t kInstallCheckListCap = 10;
inline constexpr std::size_t kRemoteValidationListCap = 20;

// check_install_valid's reply; without a manifest it has no `missingList`.
struct InstallCheck {
    std::uint64_t missing_files = 0;
    std::optional<std::vector<std::string>> missing_list;
    std::string reason; // "ok", "files_missing" or "no_manifest"
    std::uint64_t total_files = 0;
    bool valid = false;
};

// check_install_state_remote's reply.
struct RemoteInstallState {
    bool files_valid = false;
    std::uint64_t missing_files = 0;
    std::string remote_version;
    std::string state;
    std::uint64_t total_files = 0;
    std::uint64_t wrong_size_files = 0;
};

// validate_remote_files's reply.
struct RemoteFileValidation {
    std::uint64_t missing_files = 0;
    std::vector<std::string> missing_list;
    std::uint64_t total_files = 0;
    bool valid = false;
    std::uint64_t wrong_size_files = 0;
};

// `install_path` is used exactly as received.
std::expected<InstallCheck, std::string> check_install_valid(const std::string &install_path);

std::expected<RemoteInstallState, std::string>
check_install_state_remote(const std::string &channel, const std::string &install_path,
                           const std::optional<std::string> &installed_version);

RemoteFileValidation
validate_remote_files(const std::string &install_path,
                      const std::vector<patcher::ExpectedFile> &expected_files);

} // namespace vx::commands::patch

template <> struct vx::record::Traits<vx::commands::patch::InstallCheck> {
    using T = vx::commands::patch::InstallCheck;
    static constexpr std::string_view name = "InstallCheck";
    static constexpr auto fields = std::make_tuple(
        field("missingFiles", &T::missing_files),
        field("missingList", &T::missing_list, Missing::Omitted), field("reason", &T::reason),
        field("totalFiles", &T::total_files), field("valid", &T::valid));
};

template <> struct vx::record::Traits<vx::commands::patch::RemoteInstallState> {
    using T = vx::commands::patch::RemoteInstallState;
    static constexpr std::string_view name = "RemoteInstallState";
    static constexpr auto fields = std::make_tuple(
        field("filesValid", &T::files_valid), field("missingFiles", &T::missing_files),
        field("remoteVersion", &T::remote_version), field("state", &T::state),
        field("totalFiles", &T::total_files), field("wrongSizeFiles", &T::wrong_size_files));
};

template <> struct vx::record::Traits<vx::commands::patch::RemoteFileValidation> {
    using T = vx::commands::patch::RemoteFileValidation;
    static constexpr std::string_view name = "RemoteFileValidation";
    static constexpr auto fields = std::make_tuple(
        field("missingFiles", &T::missing_files), field("missingList", &T::missing_list),
        field("totalFiles", &T::total_files), field("valid", &T::valid),
        field("wrongSizeFiles", &T::wrong_size_files));
};
