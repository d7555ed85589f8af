// Three read-only answers to the page about an installation folder, from file metadata alone:
// against its own ".manifest.json" (presence), against the channel's manifest on the update
// server (presence and size, and an install state), and against a list the page supplies.
// Replies are plain JSON objects with their keys in alphabetical order.
#pragma once

#include "lib/json.h"
#include "patcher/manifest_updater.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::commands::patch {

inline constexpr std::size_t kInstallCheckListCap = 10;
inline constexpr std::size_t kRemoteValidationListCap = 20;

// `install_path` is used exactly as received.
std::expected<Json, std::string> check_install_valid(const std::string &install_path);

std::expected<Json, std::string>
check_install_state_remote(const std::string &channel, const std::string &install_path,
                           const std::optional<std::string> &installed_version);

Json validate_remote_files(const std::string &install_path,
                           const std::vector<patcher::ExpectedFile> &expected_files);

} // namespace vx::commands::patch
