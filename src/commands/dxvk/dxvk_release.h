// The DXVK release the launcher installs: where its archive is fetched (a build setting) and the
// size and SHA-256 digest the archive must have before anything in it is used.
#pragma once

#include "platform/test_seam.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::commands::dxvk {

struct DxvkRelease {
    std::string url;
    std::string sha256; // lower-case hexadecimal
    std::uint64_t size = 0;
    // The download is ended once it passes this many bytes.
    std::uint64_t max_download_bytes = 64ull * 1024 * 1024;
};

// The release in force: the built-in one, or a test build's override.
DxvkRelease dxvk_release();

// Replaces the release while it lives (tests serve an archive of their own from a loopback
// server). Only test builds accept it: elsewhere `accepted()` is false and nothing changes.
class ScopedDxvkRelease {
public:
    explicit ScopedDxvkRelease(DxvkRelease release);
    bool accepted() const { return override_.has_value(); }

private:
    std::optional<platform::TestSeam<DxvkRelease>::Override> override_;
};

} // namespace vx::commands::dxvk
