// Semantic version parsing and precedence.
#include "framework/updater_semver.h"

#include <algorithm>
#include <charconv>

namespace vx::framework::updater {

namespace {

// Turns version text into a SemVer and orders two of them. parse_semver peels the text from the
// back: the build metadata after the first "+", then the pre-release after the first "-", and what
// is left must be exactly three numbers. A part that breaks the form ends the parse with nullopt.
// compare_semver counts on that strictness, since ordering numeric identifiers by length holds
// only without leading zeros.
bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits alone can still overflow: a value above 18446744073709551615 is refused here.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so that the callers' checks can refuse them: "1.0.0-" yields one empty
// identifier and "1.0.0-a." a second one.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        s.remove_prefix(dot + 1);
    }
}

// Numbers are compared as text, which no length can overflow: "9" sorts before "10" because it is
// shorter. A numeric identifier sorts before one with letters or hyphens.
std::strong_ordering compare_identifier(const std::string &a, const std::string &b) {
    bool an = is_digits(a), bn = is_digits(b);
    if (an && bn) {
        if (a.size() != b.size())
            return a.size() <=> b.size(); // no leading zeros, so longer is larger
        return a.compare(b) <=> 0;
    }
    if (an != bn)
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part must go first because it may hold hyphens: in "1.0.0+a-b" the "-" does not
    // start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto id : split_dots(build))
            if (!is_identifier(id))
                return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split_dots(text.substr(dash + 1))) {
            if (!is_identifier(id) || (is_digits(id) && !number(id)))
                return std::nullopt;
            v.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_semver(const SemVer &a, const SemVer &b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // true orders above false, so 1.0.0, with its empty list, outranks 1.0.0-rc.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0)
            return c;
    // When the shared identifiers are equal, the longer list wins: "alpha" sorts before "alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace vx::framework::updater
