// Strict JSON readers; see json_read.h for why they exist.
#include "lib/json_read.h"

#include "lib/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <set>
#include <vector>

namespace vx::json {

// Reads JSON values and texts strictly and answers either the value or a message fit to show. The
// typed readers convert nothing but number types and build their messages from describe, which
// words what was found instead. The parsers hook a callback into the JSON library that throws to
// break off at too deep nesting or, in parse_strict, at a repeated key; they catch that and the
// library's own errors and return them as text. The last functions write floating-point numbers in
// their shortest exact form, which describe uses as well.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", f64_text(value.get<double>()));
    case Json::value_t::string:
        return fmt::format("string {}",
                           to_compact(Json(text::excerpt(value.get_ref<const std::string &>()))));
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "bytes";
    }
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

// For a value of the right kind but out of range, where invalid_type is for the wrong kind: 70000
// read as u16 gives "invalid value: integer `70000`, expected u16".
std::string invalid_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

namespace {

template <class Int>
std::expected<Int, std::string> read_integer(const Json& value, std::string_view name) {
    // Tested first because is_number_integer is also true for unsigned values. The parser stores
    // non-negative integers as unsigned, but a value built in code from a signed integer is stored
    // as signed even when positive, so the branch below must handle both signs.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return std::unexpected(invalid_value(value, name));
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (v < 0) return std::unexpected(invalid_value(value, name));
            // The cast is exact because negative values have already been turned away.
            if (static_cast<std::uint64_t>(v) > std::numeric_limits<Int>::max())
                return std::unexpected(invalid_value(value, name));
        } else {
            if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
                return std::unexpected(invalid_value(value, name));
        }
        return static_cast<Int>(v);
    }
    // Floating-point numbers end here too, even whole ones: 1.0 is not accepted as an integer.
    return std::unexpected(invalid_type(value, name));
}

} // namespace

std::expected<std::uint16_t, std::string> read_u16(const Json& v) { return read_integer<std::uint16_t>(v, "u16"); }
std::expected<std::uint32_t, std::string> read_u32(const Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
std::expected<std::uint64_t, std::string> read_u64(const Json& v) { return read_integer<std::uint64_t>(v, "u64"); }
std::expected<std::int32_t, std::string> read_i32(const Json& v) { return read_integer<std::int32_t>(v, "i32"); }
std::expected<std::int64_t, std::string> read_i64(const Json& v) { return read_integer<std::int64_t>(v, "i64"); }

std::expected<float, std::string> read_f32(const Json& value) {
    // Integers pass as well, so 3 reads as 3.0; a string holding digits does not.
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
    return static_cast<float>(value.get<double>());
}

std::expected<double, std::string> read_f64(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

namespace {

// Thrown by parse_strict's callback to get out of the parser. It has no base class, so the handler
// for the library's exceptions does not catch it.
struct DuplicateKey {
    std::string key;
};

// What the parser names as expected after the text it last read (its token type names).
constexpr std::string_view kExpectedTokens[] = {"<uninitialized>",
                                                "true literal",
                                                "false literal",
                                                "null literal",
                                                "string literal",
                                                "number literal",
                                                "'['",
                                                "'{'",
                                                "']'",
                                                "'}'",
                                                "':'",
                                                "','",
                                                "<parse error>",
                                                "end of input",
                                                "'[', '{', or a literal",
                                                "unknown token"};

// Where the quoted token of "...; last read: '<token>'[; expected <name>]" ends.
std::size_t token_end(std::string_view what) {
    for (auto name : kExpectedTokens) {
        auto suffix = "'; expected " + std::string(name);
        if (what.ends_with(suffix))
            return what.size() - suffix.size();
    }
    return what.ends_with('\'') ? what.size() - 1 : what.size();
}

} // namespace

std::string parse_error_text(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        auto end = what.find("] ");
        if (end != std::string_view::npos)
            what.remove_prefix(end + 2);
    }
    // The parser quotes the whole token it stopped in, which may be most of the document.
    constexpr std::string_view kLastRead = "; last read: '";
    auto start = what.find(kLastRead);
    if (start == std::string_view::npos)
        return std::string(what);
    start += kLastRead.size();
    // When the message breaks off right after the opening quote, token_end takes that quote for
    // the closing one and answers start - 1. The max keeps the length below from wrapping around.
    auto end = std::max(start, token_end(what));
    return std::string(what.substr(0, start)) + text::excerpt(what.substr(start, end - start)) +
           std::string(what.substr(end));
}

std::string nesting_error(std::size_t max_depth) {
    return fmt::format("recursion limit exceeded: more than {} nested arrays or objects", max_depth);
}

Json::parser_callback_t nesting_guard(std::size_t max_depth) {
    return [max_depth](int depth, Json::parse_event_t event, Json&) {
        // `depth` counts the containers already open around this one.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= max_depth)
            throw NestingTooDeep(max_depth);
        return true;
    };
}

// Counts as nesting_guard does, with the outermost container as level 1 and scalars as none, but
// for a value already built. The explicit stack keeps a deeply nested value from using up the call
// stack.
bool nested_deeper_than(const Json& value, std::size_t max_depth) {
    struct Level {
        const Json* container;
        std::size_t depth;
    };
    std::vector<Level> stack;
    if (value.is_structured()) stack.push_back({&value, 1});
    while (!stack.empty()) {
        auto [container, depth] = stack.back();
        stack.pop_back();
        if (depth > max_depth) return true;
        for (const auto& child : *container)
            if (child.is_structured()) stack.push_back({&child, depth + 1});
    }
    return false;
}

std::expected<Json, std::string> parse_strict(std::string_view text) {
    // One set of keys per object still open, innermost last. So {"a":{"a":1}} is accepted, while
    // {"a":1,"a":2} is refused instead of silently keeping one of the two values.
    std::vector<std::set<std::string>> open_objects;
    auto guard = nesting_guard();
    auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
        guard(depth, event, parsed);
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case Json::parse_event_t::key: {
            auto key = parsed.get<std::string>();
            if (!open_objects.empty() && !open_objects.back().insert(key).second)
                throw DuplicateKey{key};
            break;
        }
        default:
            break;
        }
        // Answering false would make the parser drop the value without an error.
        return true;
    };
    try {
        // The last two arguments make the parser throw on bad input and treat comments as errors.
        return Json::parse(text.begin(), text.end(), check, true, false);
    } catch (const DuplicateKey& dup) {
        return std::unexpected(fmt::format("duplicate field `{}`", text::excerpt(dup.key)));
    } catch (const NestingTooDeep& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const Json::exception& e) {
        return std::unexpected(parse_error_text(e.what()));
    }
}

std::expected<Json, std::string> parse_limited(std::string_view text, std::size_t max_depth) {
    try {
        return Json::parse(text.begin(), text.end(), nesting_guard(max_depth), true, false);
    } catch (const NestingTooDeep& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const Json::exception& e) {
        return std::unexpected(parse_error_text(e.what()));
    }
}

namespace {

// Writes the fewest digits that read back as the same F, without an exponent, and keeps a decimal
// point so the text still looks like a fraction: 1 becomes "1.0". Infinities and NaN are named
// before the conversion.
template <class F>
std::string shortest_fixed(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation can be long: 1e308 alone has 309 digits.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, res.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace

// Keeps the float type, because the shortest form depends on it: 0.1f gives "0.1", but widened to
// double it would give "0.10000000149011612".
std::string f32_text(float value) { return shortest_fixed(value); }
std::string f64_text(double value) { return shortest_fixed(value); }

// Goes through the shortest float text so that the stored double prints as short as the float did:
// 0.1f is stored as 0.1, where a plain cast would store 0.10000000149011612. JSON has no
// infinities or NaN, so those become null.
Json from_f32(float value) {
    if (!std::isfinite(value)) return nullptr;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

} // namespace vx::json
