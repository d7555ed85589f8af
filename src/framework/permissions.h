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

// What a scoped operation does with its path: removing a folder takes everything below it.
enum class PathUse { Other, Remove };

// Resolves a scoped operation's path exactly as it will be used and checks it: it must hold no
// NUL, be absolute and, with ".." and every link resolved (a dangling one too, so a write through
// it is judged by where it lands), lie in or below one of the grant's folders. Grants whose scope
// does not name the log folder stay out of it even where it lies inside another scope folder, and
// a removal may not take the log folder with it.
// Returns the resolved path, which is the one to act on; a refusal reads "forbidden path: {}".
// An unscoped grant gets the path back as given.
std::expected<std::filesystem::path, std::string> scoped_path(const Grant &grant,
                                                              const ScopeFolders &folders,
                                                              std::string_view path,
                                                              PathUse use = PathUse::Other);

// `path` with every "." and ".." and every link resolved, component by component; a dangling
// link resolves to where it points. Fails on a NUL, a relative path or a loop of links.
std::expected<std::filesystem::path, std::string> resolve_links(std::string_view path);

std::string not_found_text(std::string_view operation);
std::string not_allowed_text(std::string_view operation);

} // namespace vx::framework
