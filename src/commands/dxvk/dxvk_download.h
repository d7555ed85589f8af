// Fetching the DXVK release archive into memory, bounded (connect time, a minimum speed, a
// deadline over the whole download, the release's size) and checked against the release's size
// and SHA-256 digest before it is used.
#pragma once

#include "commands/dxvk/dxvk_release.h"
#include "platform/test_seam.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace vx::commands::dxvk {

// The archive's bytes, or the command's error text.
std::expected<std::string, std::string> download_dxvk_archive(const DxvkRelease &release);

// The clock the release's deadline is kept on: the steady clock, or a test's own.
using DxvkClock = std::function<std::chrono::steady_clock::time_point()>;
platform::TestSeam<DxvkClock> &dxvk_clock_seam();

// Keeps the deadline of every download on `clock` while it lives (tests: a clock they move
// themselves; a download looks at it about every 100 ms and after every burst of bytes).
using ScopedDxvkClock = platform::ScopedOverride<DxvkClock, &dxvk_clock_seam>;

} // namespace vx::commands::dxvk
