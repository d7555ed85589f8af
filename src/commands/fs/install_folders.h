// The installation folders that the removal commands may act on: the recorded ones and those an
// older launcher left, never a system, home or launcher data folder nor one that holds them.
#pragma once

#include "lib/app_handle.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::commands::fs {

// The recorded installation folder of every channel, canonical.
std::expected<std::vector<std::filesystem::path>, std::string>
recorded_install_folders(AppHandle &app);

// The refusal of the canonical `folder` (named `shown`) when it is or holds the root, the home
// folder or one of the launcher's data, log or stable folders; none when it is neither. `action`
// says what is refused ("uninstall").
std::optional<std::string> protected_folder_refusal(AppHandle &app,
                                                    const std::filesystem::path &folder,
                                                    std::string_view action,
                                                    std::string_view shown);

// Checks that the canonical `folder` is a recorded installation folder or one that
// detect_legacy_installs reports, and passes protected_folder_refusal.
std::expected<void, std::string> check_install_folder(AppHandle &app,
                                                      const std::filesystem::path &folder,
                                                      std::string_view action,
                                                      std::string_view shown);

} // namespace vx::commands::fs
