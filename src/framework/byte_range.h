// The `Range` request header of the asset scheme: one byte range of an asset of known size.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace vx::framework {

// No range asked (or one we do not serve partially): the whole asset.
struct WholeBody {
    bool operator==(const WholeBody &) const = default;
};
// A well-formed range outside the asset: 416.
struct Unsatisfiable {
    bool operator==(const Unsatisfiable &) const = default;
};
struct ByteRange {
    std::uint64_t first = 0, last = 0; // inclusive
    bool operator==(const ByteRange &) const = default;
};
using RangeRequest = std::variant<WholeBody, ByteRange, Unsatisfiable>;

// "bytes=a-b", "bytes=a-" and "bytes=-n" of an asset of `size` bytes. Several ranges, other
// units and malformed headers give the whole body, as a server may always answer 200.
RangeRequest parse_range_header(std::string_view header, std::uint64_t size);

} // namespace vx::framework
