// The update feed's answer. The feed is a GET of the configured endpoint with the running version
// in place of "{{current_version}}": 204 means no update; 200 carries a JSON object with
// `version`, `notes`, `pubDate`, `url`, `size`, `signature` and `mandatory` (see
// docs/architecture.md).
#pragma once

#include "framework/updater_semver.h"
#include "lib/updater.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::framework::updater {

// The largest answer the feed may give: an offer is a few keys, a signature and release notes.
inline constexpr std::uint64_t kMaxFeedBytes = 1ull << 20;

// The update the answer offers, or none when it offers nothing newer than `running`. An offer
// whose package is larger than `max_package_bytes`, or that gives no size, is an error.
std::expected<std::optional<vx::updater::Update>, std::string>
read_feed_answer(long status, std::string_view body, const SemVer &running,
                 std::uint64_t max_package_bytes);

} // namespace vx::framework::updater
