// Disk space check.
#include "commands/fs/disk_space.h"

#include "commands/page_path.h"
#include "lib/text.h"
#include "platform/disk_space.h"
#include "platform/file_access.h"

#include <memory>
#include <mutex>

namespace vx::commands::fs {

namespace {

std::mutex &override_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ScopedFreeSpaceAvailable::Query> &override_query() {
    static std::shared_ptr<ScopedFreeSpaceAvailable::Query> q;
    return q;
}

} // namespace

std::optional<std::filesystem::path> nearest_existing_path(const std::filesystem::path &path) {
    auto current = path;
    for (;;) {
        if (platform::file_metadata(current))
            return current;
        auto parent = current.parent_path();
        if (current.empty() || parent == current)
            return std::nullopt;
        current = parent;
    }
}

std::expected<std::uint64_t, std::string> free_space_available(const std::filesystem::path &path) {
    std::shared_ptr<ScopedFreeSpaceAvailable::Query> query;
    {
        std::lock_guard lock(override_mutex());
        query = override_query();
    }
    auto available = query ? (*query)(path) : platform::available_bytes(path);
    if (!available)
        return std::unexpected("statvfs failed for path: " + text::path_excerpt(path.string()));
    return *available;
}

ScopedFreeSpaceAvailable::ScopedFreeSpaceAvailable(Query query) {
    std::lock_guard lock(override_mutex());
    override_query() = std::make_shared<Query>(std::move(query));
}

ScopedFreeSpaceAvailable::~ScopedFreeSpaceAvailable() {
    std::lock_guard lock(override_mutex());
    override_query().reset();
}

std::expected<Json, std::string> check_disk_space(std::string_view path,
                                                  std::uint64_t required_bytes) {
    auto given = page_path(path);
    if (!given)
        return std::unexpected(std::string(kNulPathText));
    auto found = nearest_existing_path(*given);
    if (!found)
        return std::unexpected("No valid path found for: " + text::path_excerpt(path));
    auto available = free_space_available(*found);
    if (!available)
        return std::unexpected(available.error());
    Json reply = Json::object();
    reply["available"] = *available;
    reply["sufficient"] = *available >= required_bytes;
    return reply;
}

} // namespace vx::commands::fs
