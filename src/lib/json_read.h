// Strict readers for JSON values: each accepts exactly one JSON shape and names the value found
// and the type expected when it refuses. nlohmann's own get<T>() silently converts -1 or 2.5 to
// an unsigned integer, so nothing that reads outside input may use it.
#pragma once

#include "lib/json.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <expected>
#include <string>
#include <string_view>

namespace vx::json {

// How a value is named in a refusal: `integer `-1``, `string "abc"` (a long string by its
// text::excerpt), `null`, `map`, ...
std::string describe(const Json& value);

// "invalid type: {found}, expected {what}"
std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {what}"
std::string invalid_value(const Json& found, std::string_view expected);

std::expected<std::string, std::string> read_string(const Json& value);
std::expected<bool, std::string> read_bool(const Json& value);
std::expected<std::uint16_t, std::string> read_u16(const Json& value);
std::expected<std::uint32_t, std::string> read_u32(const Json& value);
std::expected<std::uint64_t, std::string> read_u64(const Json& value);
std::expected<std::int32_t, std::string> read_i32(const Json& value);
std::expected<std::int64_t, std::string> read_i64(const Json& value);
// Any JSON number, converted to the nearest 32-bit value.
std::expected<float, std::string> read_f32(const Json& value);
std::expected<double, std::string> read_f64(const Json& value);

// How deeply arrays and objects may nest in JSON that comes from outside (the page, servers,
// files). Deeper values are refused when read: copying, comparing or writing them recurses once
// per level and would overflow the stack.
inline constexpr std::size_t kMaxNesting = 128;

// The refusal of a value nested deeper than `max_depth`.
std::string nesting_error(std::size_t max_depth = kMaxNesting);

// Parses a whole text as JSON: duplicate keys in an object, nesting deeper than kMaxNesting and
// anything after the value are refused.
std::expected<Json, std::string> parse_strict(std::string_view text);

// Parses a whole text as JSON with the nesting limit; a key given twice keeps its last value.
// Refusals read as parse_error_text() ("parse error at line 1, column 2: ...") or as
// nesting_error().
std::expected<Json, std::string> parse_limited(std::string_view text,
                                               std::size_t max_depth = kMaxNesting);

// A parse failure's text without its "[json.exception...]" prefix, the token that the parser
// quotes after "last read:" cut to text::excerpt.
std::string parse_error_text(std::string_view what);

// For readers that call nlohmann's parser themselves: a parser callback that throws
// NestingTooDeep when a value opens its (max_depth + 1)-th level.
struct NestingTooDeep : std::runtime_error {
    explicit NestingTooDeep(std::size_t max_depth = kMaxNesting)
        : std::runtime_error(nesting_error(max_depth)) {}
};
Json::parser_callback_t nesting_guard(std::size_t max_depth = kMaxNesting);

// Whether a value (built in memory, not parsed) holds arrays or objects nested deeper than
// `max_depth`. Walks without recursion.
bool nested_deeper_than(const Json& value, std::size_t max_depth = kMaxNesting);

// A 32-bit float as the JSON number whose text is the shortest one that reads back as the same
// 32-bit value (59.94 rather than 59.939998626708984).
Json from_f32(float value);

// The shortest text that reads back as the same value, always with a decimal point or exponent
// written out as digits ("2.0", "0.0000001", "59.94").
std::string f32_text(float value);
std::string f64_text(double value);

} // namespace vx::json
