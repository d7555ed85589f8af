// The operating system's kind and version, as the diagnostics report them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

struct OsInfo {
    std::string kind; // a display name ("Windows", "Linux")
    // Major, minor and build (on Linux the first three numbers of the kernel release); none when
    // the system does not tell.
    std::optional<std::array<std::uint64_t, 3>> version;
};

OsInfo os_info();

// The version numbers at the start of a kernel release such as "6.1.0-18-amd64": up to three
// dot-separated numbers, a missing minor or patch number read as 0; none when the release does
// not begin with a number.
std::optional<std::array<std::uint64_t, 3>> parse_kernel_release(std::string_view release);

} // namespace vx::platform
