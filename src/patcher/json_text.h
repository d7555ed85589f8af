// Reading JSON documents that come from files and servers, with error texts that end in the line
// and column of the fault ("... at line 3 column 1"), so a broken manifest can be found by eye:
// a syntax error where the parser stopped, a repeated key at that key, and a value of the wrong
// shape at the last character of that value (for a missing field, the closing brace of the
// object that lacks it).
#pragma once

#include "lib/json.h"
#include "lib/record.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vx::patcher {

enum class DuplicateKeys { Refuse, KeepLast };

// Parses a text holding exactly one JSON value; blanks may surround it, nothing else.
std::expected<Json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates);

// The refusal parse_json_text gives for a syntax error that nlohmann's parser described as
// `what` (for readers that drive the parser themselves).
std::string syntax_error_text(std::string_view what);

// The way from a document's top value down to one value inside it: member keys and indices.
using JsonPath = std::vector<std::variant<std::string, std::size_t>>;

// " at line {} column {}" of the last character of the value at `path` in `text` (a text that
// parses), or of the last character of the whole value when the path is not found.
std::string value_position(std::string_view text, const JsonPath &path);

namespace detail {

template <class V> struct IsVector : std::false_type {};
template <class V> struct IsVector<std::vector<V>> : std::true_type {};

template <class V> void locate_fault(const Json &value, JsonPath &path);

// Follows the reading of a record: the first member (or position) that does not read as its
// field is where the fault lies; when every member reads, the record itself is at fault (a
// missing field, or an array of the wrong length).
template <class T> void locate_in_record(const Json &value, JsonPath &path) {
    bool found = false;
    if (value.is_object()) {
        constexpr std::size_t count =
            std::tuple_size_v<std::remove_cvref_t<decltype(record::Traits<T>::fields)>>;
        std::array<bool, count> seen{};
        for (auto it = value.begin(); it != value.end() && !found; ++it) {
            record::detail::for_each_field<T>([&](auto index, const auto &f) {
                if (found || seen[index] || f.key != it.key())
                    return;
                seen[index] = true;
                using M = std::remove_cvref_t<decltype(std::declval<T &>().*f.member)>;
                if (record::Codec<M>::read(it.value()))
                    return;
                found = true;
                path.emplace_back(it.key());
                locate_fault<M>(it.value(), path);
            });
        }
    } else if (value.is_array()) {
        record::detail::for_each_field<T>([&](auto index, const auto &f) {
            if (found || index >= value.size())
                return;
            using M = std::remove_cvref_t<decltype(std::declval<T &>().*f.member)>;
            if (record::Codec<M>::read(value[index]))
                return;
            found = true;
            path.emplace_back(std::size_t{index});
            locate_fault<M>(value[index], path);
        });
    }
}

template <class V> void locate_fault(const Json &value, JsonPath &path) {
    if constexpr (record::Record<V>) {
        locate_in_record<V>(value, path);
    } else if constexpr (IsVector<V>::value) {
        if (!value.is_array())
            return;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (record::Codec<typename V::value_type>::read(value[i]))
                continue;
            path.emplace_back(i);
            locate_fault<typename V::value_type>(value[i], path);
            return;
        }
    } else if constexpr (record::IsOptional<V>::value) {
        if (!value.is_null())
            locate_fault<typename V::value_type>(value, path);
    }
}

} // namespace detail

// The path to the value at fault when `value` does not read as a T.
template <class T> JsonPath locate_fault(const Json &value) {
    JsonPath path;
    detail::locate_fault<T>(value, path);
    return path;
}

// Reads a record from a document's text. Too many elements in an array form are reported as
// "trailing characters", as for any other text after a complete value.
template <class T> std::expected<T, std::string> read_record_text(std::string_view text) {
    auto parsed = parse_json_text(text, DuplicateKeys::Refuse);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto value = record::Codec<T>::read(*parsed);
    if (!value) {
        std::string message = value.error();
        if (message.starts_with("invalid length ") &&
            message.ends_with("expected fewer elements in array"))
            message = "trailing characters";
        return std::unexpected(message + value_position(text, locate_fault<T>(*parsed)));
    }
    return value;
}

} // namespace vx::patcher
