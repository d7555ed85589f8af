// What an older launcher left in the stable data folder (settings folders, a crash log), listed
// and removed by fixed names; this launcher's own files there are never listed or touched.
#pragma once

#include "commands/fs/cleanup_result.h"
#include "lib/app_handle.h"
#include "lib/json.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::commands::fs {

struct LegacyAppDataItem {
    std::string name; // as on disk
    std::string kind; // "dir" or "file"
    std::filesystem::path path;
};

std::vector<LegacyAppDataItem> scan_legacy_appdata();

// {"items":[{name,kind,path}…],"present":bool}
Json inspect_legacy_appdata();

// Removes the leftovers, sparing any folder that is, contains or lies inside a recorded
// installation folder or that holds DAZAvo.exe. Fails only when the stable folder has no name.
std::expected<CleanupResult, std::string> cleanup_legacy_appdata(AppHandle &app);

} // namespace vx::commands::fs
