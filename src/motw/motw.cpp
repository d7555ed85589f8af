// Mark-of-the-Web removal over the platform's zone mark.
#include "motw/motw.h"

#include "lib/logging.h"
#include "platform/file_access.h"
#include "platform/os_error.h"
#include "platform/zone_mark.h"

namespace vx::motw {

namespace {

auto logger() {
    return log::get("vx_launcher_lib::motw");
}

} // namespace

bool strip_zone_identifier(const std::filesystem::path &file) {
    if (!platform::remove_zone_mark(file))
        return false;
    logger()->debug("Stripped Zone.Identifier from {}", file.string());
    return true;
}

void strip_zone_identifiers_recursive(const std::filesystem::path &dir, std::uint64_t &visited,
                                      std::uint64_t &unblocked) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        logger()->debug("read_dir({}) failed: {}", dir.string(), platform::os_error_text(ec));
        return;
    }
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code entry_ec;
        auto status = it->symlink_status(entry_ec);
        if (entry_ec)
            continue;
        if (status.type() == std::filesystem::file_type::directory) {
            strip_zone_identifiers_recursive(it->path(), visited, unblocked);
        } else if (status.type() == std::filesystem::file_type::regular) {
            ++visited;
            if (strip_zone_identifier(dir / it->path().filename()))
                ++unblocked;
        }
    }
}

void unblock_dir_recursive(const std::filesystem::path &dir) {
    if (!platform::file_metadata(dir))
        return;
    std::uint64_t visited = 0;
    std::uint64_t unblocked = 0;
    strip_zone_identifiers_recursive(dir, visited, unblocked);
    logger()->info("unblock_dir_recursive({}): visited {} files, unblocked {}", dir.string(),
                   visited, unblocked);
}

} // namespace vx::motw
