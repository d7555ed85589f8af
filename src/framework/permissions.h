// The permission set: which framework operations the page may call, from which window and for
// which content, and the path scopes of the file-access operations. The launcher's own commands
// are outside it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework {

// Folders a scope entry can name; each entry covers the folder and everything below it.
enum class ScopeFolder { AppData, AppLocalData, AppLog };

struct Grant {
    std::string operation;
    std::vector<ScopeFolder> scope; // empty: the operation carries no path scope
    bool scoped = false;
};

struct PermissionSet {
    std::string identifier;
    std::vector<std::string> windows; // labels the set applies to
    bool local_only = true;           // only content from the embedded assets
    std::vector<Grant> grants;        // resolved: each operation once

    const Grant *find(std::string_view operation) const;
};

// One group of grants as it is written down; resolving joins the groups and drops repeats.
struct GrantGroup {
    std::string_view name;
    std::span<const std::string_view> operations;
};
std::vector<Grant> resolve_grants(std::span<const GrantGroup> groups);

struct CallSite {
    std::string window; // label of the calling window
    bool local = false; // content from the application's own assets
};

struct ScopeFolders {
    std::filesystem::path app_data, app_local_data, app_log;
};

// The check made before every framework call. `exists` says whether the framework has the
// operation at all. Unknown: "Command {} not found"; outside the grants or from a window or
// content the set does not cover: "Command {} not allowed by ACL".
std::expected<const Grant *, std::string>
authorize(const PermissionSet &set, const CallSite &site, std::string_view operation,
          const std::function<bool(std::string_view)> &exists);

// Whether a scoped grant allows a path: it must be absolute and, once resolved (".." and links),
// lie in or below one of the grant's folders.
bool path_in_scope(const Grant &grant, const ScopeFolders &folders,
                   const std::filesystem::path &path);

std::string not_found_text(std::string_view operation);
std::string not_allowed_text(std::string_view operation);

} // namespace vx::framework
