// Range header parsing.
#include "framework/byte_range.h"

#include <charconv>
#include <optional>

namespace vx::framework {

namespace {

// Turns a Range header into one of three answers for an asset of known size. Text that is not a
// single plain byte range falls back to the whole body, so the unsatisfiable answer is left for
// well-formed ranges that miss the asset. Offsets are inclusive.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t v = 0;
    if (s.empty())
        return std::nullopt;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first non-digit, so the end check rejects "12x"; a value beyond 64 bits
    // sets the error code.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

RangeRequest parse_range_header(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit))
        return WholeBody{};
    auto spec = trim(header.substr(kUnit.size()));
    if (spec.find(',') != std::string_view::npos)
        return WholeBody{};
    auto dash = spec.find('-');
    if (dash == std::string_view::npos)
        return WholeBody{};
    auto first_text = trim(spec.substr(0, dash));
    auto last_text = trim(spec.substr(dash + 1));
    if (first_text.empty()) { // the last n bytes
        auto n = number(last_text);
        if (!n)
            return WholeBody{};
        if (*n == 0 || size == 0)
            return Unsatisfiable{};
        // For size 1200, "bytes=-500" gives 700 to 1199, and "bytes=-5000" starts at 0 instead of
        // wrapping below it.
        return ByteRange{*n >= size ? 0 : size - *n, size - 1};
    }
    auto first = number(first_text);
    if (!first)
        return WholeBody{};
    // Guards the subtraction for an empty asset, which the check on first then reports as
    // unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        auto l = number(last_text);
        if (!l || *l < *first)
            return WholeBody{};
        if (*l < last)
            last = *l;
    }
    if (*first >= size)
        return Unsatisfiable{};
    return ByteRange{*first, last};
}

} // namespace vx::framework
