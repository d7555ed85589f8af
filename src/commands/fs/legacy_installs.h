// detect_legacy_installs: the game installations that older launchers of the community left,
// found through their channel folders in the stable data folder.
#pragma once

#include "lib/record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::commands::fs {

// The installation folder that a channel folder of an older launcher leads to: the folder itself
// when it holds DAZAvo.exe, else the first path in its settings files (*.cfg, *.ini, *.conf) whose
// folder holds DAZAvo.exe, as written there. None when there is none.
std::optional<std::string> probe_legacy_install(const std::filesystem::path &channel_folder);

struct LegacyInstall {
    std::string channel;       // the channel tag
    std::string legacy_folder; // the channel folder's name as on disk
    std::string source_path;   // the installation folder as found
    std::string source_cfg;    // <channel folder>/installDirectory.cfg
};

// The installations found, in listing order; never fails. With `log_search` the search is logged
// as detect_legacy_installs logs it.
std::vector<LegacyInstall> find_legacy_installs(bool log_search);

// find_legacy_installs with its search logged; never fails.
std::vector<LegacyInstall> detect_legacy_installs();

} // namespace vx::commands::fs

template <> struct vx::record::Traits<vx::commands::fs::LegacyInstall> {
    using T = vx::commands::fs::LegacyInstall;
    static constexpr std::string_view name = "LegacyInstall";
    static constexpr auto fields =
        std::make_tuple(field("channel", &T::channel), field("legacyFolder", &T::legacy_folder),
                        field("sourcePath", &T::source_path), field("sourceCfg", &T::source_cfg));
};
