// The small entries of the launcher state: the main window's size, the installed build of a
// channel, and the launcher-state record of an interrupted download.
#pragma once

#include "lib/record.h"

#include <string>
#include <vector>

namespace vx::state {

// Logical pixels: physical size divided by the window's scale factor.
struct WindowSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const WindowSize&) const = default;
};

struct InstalledManifestInfo {
    std::string version;
    std::string build_id;
    std::string manifest_hash;
    bool operator==(const InstalledManifestInfo&) const = default;
};

// Not the download session file's record: this one lives in the launcher state and is only ever
// kept as read or cleared.
struct DownloadSession {
    std::string channel;
    std::string target_version;
    std::vector<std::string> completed_chunks;
    bool operator==(const DownloadSession&) const = default;
};

} // namespace vx::state

template <>
struct vx::record::Traits<vx::state::WindowSize> {
    using T = vx::state::WindowSize;
    static constexpr std::string_view name = "WindowSize";
    static constexpr auto fields =
        std::make_tuple(field("width", &T::width), field("height", &T::height));
};

template <>
struct vx::record::Traits<vx::state::InstalledManifestInfo> {
    using T = vx::state::InstalledManifestInfo;
    static constexpr std::string_view name = "InstalledManifestInfo";
    static constexpr auto fields =
        std::make_tuple(field("version", &T::version), field("buildId", &T::build_id),
                        field("manifestHash", &T::manifest_hash));
};

template <>
struct vx::record::Traits<vx::state::DownloadSession> {
    using T = vx::state::DownloadSession;
    static constexpr std::string_view name = "DownloadSession";
    static constexpr auto fields =
        std::make_tuple(field("channel", &T::channel), field("targetVersion", &T::target_version),
                        field("completedChunks", &T::completed_chunks));
};
