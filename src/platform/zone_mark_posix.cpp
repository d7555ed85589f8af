// The Linux stand-in for the Zone.Identifier stream: the XDG origin attributes.
#include "platform/zone_mark.h"

#include "platform/root_folder_posix.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx::platform {

namespace {

// Strips the two origin attributes from a file given by path or opened beneath a root folder. Both
// overloads try each name and answer true once at least one removal succeeds.
constexpr const char *kMarkAttributes[] = {"user.xdg.origin.url", "user.xdg.referrer.url"};

} // namespace

bool remove_zone_mark(const std::filesystem::path &file) {
    bool removed = false;
    for (const char *name : kMarkAttributes)
        if (::removexattr(file.c_str(), name) == 0)
            removed = true;
    return removed;
}

bool remove_zone_mark(const RootFolder &root, std::string_view relative) {
    // O_NONBLOCK keeps a FIFO without a writer from stalling the open. Both removals then go
    // through this descriptor, so they act on the same file.
    auto fd = RootFolderAccess::open(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return false;
    bool removed = false;
    for (const char *name : kMarkAttributes)
        if (::fremovexattr(*fd, name) == 0)
            removed = true;
    ::close(*fd);
    return removed;
}

} // namespace vx::platform
