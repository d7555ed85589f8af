// Operating-system kind and version from uname.
#include "platform/os_info.h"

#include <charconv>
#include <sys/utsname.h>

namespace vx::platform {

// Asks uname for the system's name and release, and turns the release into numbers; when the call
// fails, the kind is still filled in and the version stays none.
std::optional<std::array<std::uint64_t, 3>> parse_kernel_release(std::string_view release) {
    std::array<std::uint64_t, 3> numbers{};
    const char *pos = release.data();
    const char *end = release.data() + release.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        auto [next, error] = std::from_chars(pos, end, numbers[i]);
        if (error != std::errc()) {
            // Only the first number is required: "6.x" gives 6, 0, 0. A number too large for 64
            // bits is treated like a missing one.
            if (i == 0)
                return std::nullopt;
            numbers[i] = 0;
            break;
        }
        pos = next;
        if (i + 1 < numbers.size()) {
            if (pos == end || *pos != '.')
                break;
            ++pos;
        }
    }
    return numbers;
}

OsInfo os_info() {
    OsInfo info;
    struct utsname names {};
    if (::uname(&names) != 0) {
        info.kind = "Linux";
        return info;
    }
    info.kind = names.sysname[0] != '\0' ? names.sysname : "Linux";
    info.version = parse_kernel_release(names.release);
    return info;
}

} // namespace vx::platform
