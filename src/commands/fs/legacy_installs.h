// detect_legacy_installs: the game installations that older launchers of the community left,
// found through their channel folders in the stable data folder.
#pragma once

#include "lib/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vx::commands::fs {

// The installation folder that a channel folder of an older launcher leads to: the folder itself
// when it holds DAZAvo.exe, else the first path in its settings files (*.cfg, *.ini, *.conf) whose
// folder holds DAZAvo.exe, as written there. None when there is none.
std::optional<std::string> probe_legacy_install(const std::filesystem::path &channel_folder);

// The array of {channel, legacyFolder, sourcePath, sourceCfg}; never fails.
Json detect_legacy_installs();

} // namespace vx::commands::fs
