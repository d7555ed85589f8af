// The DXVK release the launcher installs: where its archive is fetched (a build setting), the
// size and SHA-256 digest the archive must have before anything in it is used, and how long its
// whole download may take.
#pragma once

#include "platform/test_seam.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::commands::dxvk {

struct DxvkRelease {
    std::string url;
    std::string sha256; // lower-case hexadecimal
    // The archive's size: a download is ended as soon as it would pass it.
    std::uint64_t size = 0;
    // Limit on the whole download, from the request to the last byte (about 11 KiB/s on average
    // for the built-in release).
    std::chrono::milliseconds deadline = std::chrono::minutes(15);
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
