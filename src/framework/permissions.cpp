// Permission checks of framework calls.
#include "framework/permissions.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

namespace vx::framework {

const Grant *PermissionSet::find(std::string_view operation) const {
    for (const auto &g : grants)
        if (g.operation == operation)
            return &g;
    return nullptr;
}

std::vector<Grant> resolve_grants(std::span<const GrantGroup> groups) {
    std::vector<Grant> out;
    for (const auto &group : groups)
        for (auto op : group.operations)
            if (std::none_of(out.begin(), out.end(),
                             [&](const Grant &g) { return g.operation == op; }))
                out.push_back({std::string(op), {}, false});
    return out;
}

std::string not_found_text(std::string_view operation) {
    return fmt::format("Command {} not found", operation);
}
std::string not_allowed_text(std::string_view operation) {
    return fmt::format("Command {} not allowed by ACL", operation);
}

std::expected<const Grant *, std::string>
authorize(const PermissionSet &set, const CallSite &site, std::string_view operation,
          const std::function<bool(std::string_view)> &exists) {
    if (!exists || !exists(operation))
        return std::unexpected(not_found_text(operation));
    bool window_ok =
        std::find(set.windows.begin(), set.windows.end(), site.window) != set.windows.end();
    bool content_ok = site.local || !set.local_only;
    const Grant *grant = set.find(operation);
    if (!window_ok || !content_ok || grant == nullptr)
        return std::unexpected(not_allowed_text(operation));
    return grant;
}

namespace {

std::filesystem::path resolved(const std::filesystem::path &p) {
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : r.lexically_normal());
}

bool within(const std::filesystem::path &path, const std::filesystem::path &folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

} // namespace

bool path_in_scope(const Grant &grant, const ScopeFolders &folders,
                   const std::filesystem::path &path) {
    if (!grant.scoped)
        return true;
    if (!path.is_absolute())
        return false;
    auto target = resolved(path);
    for (auto folder : grant.scope) {
        const auto &base = folder == ScopeFolder::AppData        ? folders.app_data
                           : folder == ScopeFolder::AppLocalData ? folders.app_local_data
                                                                 : folders.app_log;
        if (base.empty())
            continue;
        if (within(target, resolved(base)))
            return true;
    }
    return false;
}

} // namespace vx::framework
