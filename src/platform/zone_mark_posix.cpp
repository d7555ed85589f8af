// The Linux stand-in for the Zone.Identifier stream: the XDG origin attributes.
#include "platform/zone_mark.h"

#include <sys/xattr.h>

namespace vx::platform {

namespace {

constexpr const char *kMarkAttributes[] = {"user.xdg.origin.url", "user.xdg.referrer.url"};

} // namespace

bool remove_zone_mark(const std::filesystem::path &file) {
    bool removed = false;
    for (const char *name : kMarkAttributes)
        if (::removexattr(file.c_str(), name) == 0)
            removed = true;
    return removed;
}

} // namespace vx::platform
