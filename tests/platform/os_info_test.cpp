// The operating system's kind and version numbers from the kernel release.
#include "platform/os_info.h"

#include <gtest/gtest.h>

using vx::platform::parse_kernel_release;
using Numbers = std::array<std::uint64_t, 3>;

// Checks that three version numbers are read from the front of a kernel release text, and that the
// running system reports itself as Linux with a version.
TEST(OsInfo, KernelReleaseNumbersTable) {
    // Missing numbers become 0, so "6.9-rc1" gives 6, 9, 0, and a fourth number is dropped. A text
    // that does not begin with a digit gives nothing.
    const std::pair<std::string, std::optional<Numbers>> cases[] = {
        {"6.1.0-18-amd64", Numbers{6, 1, 0}},
        {"5.15.153.1-microsoft-standard-WSL2", Numbers{5, 15, 153}},
        {"6.8.12", Numbers{6, 8, 12}},
        {"6.9-rc1", Numbers{6, 9, 0}},
        {"4", Numbers{4, 0, 0}},
        {"", std::nullopt},
        {"generic", std::nullopt},
        {"-1.2.3", std::nullopt},
    };
    for (const auto &[release, numbers] : cases)
        EXPECT_EQ(parse_kernel_release(release), numbers) << release;
}

TEST(OsInfo, ThisMachineIsLinuxWithAVersion) {
    auto info = vx::platform::os_info();
    EXPECT_EQ(info.kind, "Linux");
    EXPECT_TRUE(info.version.has_value());
}
