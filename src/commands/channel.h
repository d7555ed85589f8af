// Channel words (as older launchers and folders spell them) mapped to the channel tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::commands {

// "TC" for tc, test and testcenter; "DEV" for dev; "LIVE" for live; in any letter case, nothing
// trimmed; none for every other word.
std::optional<std::string> normalize_channel(std::string_view word);

} // namespace vx::commands
