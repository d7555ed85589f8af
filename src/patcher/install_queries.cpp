// Free space and presence checks.
#include "patcher/install_queries.h"

#include "lib/safe_path.h"
#include "platform/disk_space.h"
#include "platform/root_folder.h"

#include <memory>
#include <mutex>

namespace vx::patcher {

namespace {

using Query = std::function<std::uint64_t(std::string_view)>;

std::mutex &override_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Query> &override_query() {
    static std::shared_ptr<Query> q;
    return q;
}

} // namespace

std::uint64_t disk_free_bytes(std::string_view path) {
    std::shared_ptr<Query> query;
    {
        std::lock_guard lock(override_mutex());
        query = override_query();
    }
    if (query)
        return (*query)(path);
    return platform::available_bytes(std::filesystem::path(std::string(path))).value_or(0);
}

ScopedDiskFreeBytes::ScopedDiskFreeBytes(std::function<std::uint64_t(std::string_view)> query) {
    std::lock_guard lock(override_mutex());
    override_query() = std::make_shared<Query>(std::move(query));
}

ScopedDiskFreeBytes::~ScopedDiskFreeBytes() {
    std::lock_guard lock(override_mutex());
    override_query().reset();
}

bool is_file_missing(const std::filesystem::path &install_dir, const ManifestFile &file) {
    auto relative = install_relative_path(file.path);
    if (!relative)
        return true;
    auto root = platform::RootFolder::open(install_dir);
    return !root || !root->metadata(*relative).has_value();
}

} // namespace vx::patcher
