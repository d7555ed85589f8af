// Channel-word normalisation.
#include "commands/channel.h"

#include "lib/text.h"

namespace vx::commands {

std::optional<std::string> normalize_channel(std::string_view word) {
    // ASCII lower-casing gives the same answers as full Unicode lower-casing here: no non-ASCII
    // character lower-cases to a text made only of the letters these words use.
    auto lower = text::ascii_lower(word);
    if (lower == "tc" || lower == "test" || lower == "testcenter") return "TC";
    if (lower == "dev") return "DEV";
    if (lower == "live") return "LIVE";
    return std::nullopt;
}

} // namespace vx::commands
