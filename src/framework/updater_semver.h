// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence, which is how
// the updater decides that an offered version is newer than the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework::updater {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease; // dot-separated identifiers
    std::string build;                   // ignored for precedence
};

// Strict form: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, a pre-release sorts before its release, build metadata is ignored.
std::strong_ordering compare_semver(const SemVer &a, const SemVer &b);

} // namespace vx::framework::updater
