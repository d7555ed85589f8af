// scan_install_extras: the files in an installation folder that the channel's manifest does not
// know, apart from the player's own files (screenshots, logs, settings, DXVK, …) kept out by fixed
// rules and the page's list of allowed files.
#pragma once

#include "lib/app_handle.h"
#include "lib/record.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vx::commands::fs {

using PathSet = std::unordered_set<std::string>;

// A copy of the text with every backslash turned into a forward slash.
std::string normalize_slashes(std::string_view text);

// Appends to `out` the relative path (forward slashes) of every extra file under `folder`,
// depth first in listing order. Links to folders are neither entered nor listed: one that leads
// back to an ancestor would make the walk endless, and one that leads elsewhere names files
// outside the installation. Never fails: what cannot be listed adds nothing.
void walk_install_tree(const std::filesystem::path &root, const std::filesystem::path &folder,
                       const PathSet &known, const PathSet &allowed, std::vector<std::string> &out);

// A file the manifest does not know; `size` is 0 when its length cannot be read.
struct ExtraFile {
    std::string path; // relative to the installation folder, forward slashes
    std::uint64_t size = 0;
};

// The extra files in walk order.
std::expected<std::vector<ExtraFile>, std::string>
scan_install_extras(AppHandle &app, std::string_view install_path, std::string_view channel,
                    const std::optional<std::vector<std::string>> &allowed_files);

} // namespace vx::commands::fs

template <> struct vx::record::Traits<vx::commands::fs::ExtraFile> {
    using T = vx::commands::fs::ExtraFile;
    static constexpr std::string_view name = "ExtraFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("size", &T::size));
};
