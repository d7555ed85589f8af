// Permission checks of framework calls.
#include "framework/permissions.h"

#include "lib/text.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>
#include <system_error>

namespace vx::framework {

// Decides whether a call may run and which path it may act on. authorize checks the operation's
// name, the window and the content, and returns the matching grant; scoped_path takes such a
// grant, resolves the path with resolve_links and compares it with the grant's folders, resolved
// the same way. The returned grant points into the set's own vector, so it is valid only while
// that vector stays unchanged.
const Grant *PermissionSet::find(std::string_view operation) const {
    for (const auto &g : grants)
        if (g.operation == operation)
            return &g;
    return nullptr;
}

// Grants keep the order of first appearance and come out unscoped; any path scope must be set on
// the result afterwards.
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
    return fmt::format("Command {} not found", text::excerpt(operation));
}
std::string not_allowed_text(std::string_view operation) {
    return fmt::format("Command {} not allowed by ACL", text::excerpt(operation));
}

std::expected<const Grant *, std::string>
authorize(const PermissionSet &set, const CallSite &site, std::string_view operation,
          const std::function<bool(std::string_view)> &exists) {
    // Tested first, so an unknown name reads as not found even from a window the set does not
    // cover. An empty exists function refuses everything.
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

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40; // as the kernel allows in one lookup

// Compares whole components, so /data/app covers /data/app/x and itself but not /data/application.
bool within(const fs::path &path, const fs::path &folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

std::unexpected<std::string> forbidden(std::string_view path) {
    return std::unexpected(fmt::format("forbidden path: {}", text::path_excerpt(path)));
}

} // namespace

std::expected<fs::path, std::string> resolve_links(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("the path holds a NUL character"));
    fs::path path(text);
    if (!path.is_absolute())
        return std::unexpected(std::string("the path is not absolute"));
    // out holds the resolved part and rest the components still to walk. For /a/l/x, where l links
    // to ../b, rest becomes "..", "b", "x"; ".." takes out from /a back to /, and the result is
    // /b/x.
    fs::path out = path.root_path();
    const fs::path relative = path.relative_path();
    std::deque<fs::path> rest(relative.begin(), relative.end());
    int links = 0;
    while (!rest.empty()) {
        fs::path part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            out = out.parent_path();
            continue;
        }
        fs::path next = out / part;
        std::error_code ec;
        auto status = fs::symlink_status(next, ec);
        // A component that does not exist or cannot be examined is kept as written, so the path of
        // a file yet to be created still resolves.
        if (ec || !fs::is_symlink(status)) {
            out = std::move(next);
            continue;
        }
        if (++links > kMaxLinks)
            return std::unexpected(std::string("too many levels of links"));
        auto target = fs::read_symlink(next, ec);
        if (ec)
            return std::unexpected(ec.message());
        if (target.is_absolute())
            out = target.root_path();
        const fs::path inner = target.relative_path();
        // The link's components go in front of the remainder. A relative target continues from the
        // folder holding the link, an absolute one from the root.
        rest.insert(rest.begin(), inner.begin(), inner.end());
    }
    return out;
}

std::expected<fs::path, std::string> scoped_path(const Grant &grant, const ScopeFolders &folders,
                                                 std::string_view path, PathUse use) {
    if (!grant.scoped) {
        if (path.find('\0') != std::string_view::npos)
            return forbidden(path);
        return fs::path(path);
    }
    auto target = resolve_links(path);
    if (!target)
        return forbidden(path);
    auto folder_of = [&](ScopeFolder f) -> const fs::path & {
        return f == ScopeFolder::AppData        ? folders.app_data
               : f == ScopeFolder::AppLocalData ? folders.app_local_data
                                                : folders.app_log;
    };
    bool covered = false;
    for (auto folder : grant.scope) {
        const auto &base = folder_of(folder);
        if (base.empty())
            continue;
        // The target has its links resolved, so a base reached through a link would not match
        // unless it were resolved too.
        auto resolved = resolve_links(base.native());
        covered = covered || (resolved && within(*target, *resolved));
    }
    if (!covered)
        return forbidden(path);
    bool log_granted =
        std::find(grant.scope.begin(), grant.scope.end(), ScopeFolder::AppLog) != grant.scope.end();
    if (!log_granted && !folders.app_log.empty()) {
        auto log = resolve_links(folders.app_log.native());
        // If the log folder cannot be resolved, there is no telling whether the target touches it,
        // so the path is refused.
        if (!log)
            return forbidden(path);
        // With logs in /d/app/logs, removing /d/app is refused because the log folder lies within
        // it; other uses of /d/app pass this test.
        bool refused = within(*target, *log) || (use == PathUse::Remove && within(*log, *target));
        if (refused)
            return forbidden(path);
    }
    return *target;
}

} // namespace vx::framework
