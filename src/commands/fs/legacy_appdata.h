// What an older launcher left in the stable data folder (settings folders, a crash log), listed
// and removed by fixed names; this launcher's own files there are never listed or touched.
#pragma once

#include "commands/fs/cleanup_result.h"
#include "lib/app_handle.h"
#include "lib/record.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::commands::fs {

struct LegacyAppDataItem {
    std::string name; // as on disk
    std::string kind; // "dir" or "file"
    std::string path; // the full path
};

std::vector<LegacyAppDataItem> scan_legacy_appdata();

struct LegacyAppDataReport {
    std::vector<LegacyAppDataItem> items; // in listing order
    bool present = false;                 // `items` is not empty
};

LegacyAppDataReport inspect_legacy_appdata();

// Removes the leftovers, sparing any folder that is, contains or lies inside a recorded
// installation folder or that holds DAZAvo.exe. Fails only when the stable folder has no name.
std::expected<CleanupResult, std::string> cleanup_legacy_appdata(AppHandle &app);

} // namespace vx::commands::fs

template <> struct vx::record::Traits<vx::commands::fs::LegacyAppDataItem> {
    using T = vx::commands::fs::LegacyAppDataItem;
    static constexpr std::string_view name = "LegacyAppDataItem";
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("kind", &T::kind), field("path", &T::path));
};

template <> struct vx::record::Traits<vx::commands::fs::LegacyAppDataReport> {
    using T = vx::commands::fs::LegacyAppDataReport;
    static constexpr std::string_view name = "LegacyAppDataReport";
    static constexpr auto fields =
        std::make_tuple(field("items", &T::items), field("present", &T::present));
};
