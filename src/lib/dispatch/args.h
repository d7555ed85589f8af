// A command's arguments, declared with their C++ types: `text("channel")`, `path("installPath")`,
// `arg<GameSettings>("settings")`. The declaration gives the key, the kind and the reader, so
// a body receives each argument as a typed parameter and no reader is looked up by name.
#pragma once

#include "lib/dispatch/command_table.h"
#include "lib/dispatch/shape.h"
#include "lib/json.h"
#include "lib/record.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vx::dispatch {

template <class T>
constexpr ArgKind kind_of() {
    if constexpr (std::is_same_v<T, std::string>) return ArgKind::Text;
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return ArgKind::OptText;
    else if constexpr (std::is_same_v<T, bool>) return ArgKind::Flag;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return ArgKind::U16;
    else if constexpr (std::is_same_v<T, std::optional<std::uint16_t>>) return ArgKind::OptU16;
    else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) return ArgKind::OptU32;
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return ArgKind::OptI64;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return ArgKind::U64;
    else if constexpr (std::is_same_v<T, float>) return ArgKind::F32;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return ArgKind::TextList;
    else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>)
        return ArgKind::OptTextList;
    else return ArgKind::Record;
}

// One declared argument whose value is read as a T.
template <class T>
struct Arg {
    std::string_view key;
    ArgKind kind = kind_of<T>();
};

inline Arg<std::string> text(std::string_view key) { return {key, ArgKind::Text}; }
// Text that names a file or folder.
inline Arg<std::string> path(std::string_view key) { return {key, ArgKind::Path}; }
template <class T>
Arg<T> arg(std::string_view key) {
    return {key};
}

template <class T>
ArgSpec arg_spec(const Arg<T>& a, RecordShapes& records) {
    return {a.key, a.kind, shape_of<T>(records)};
}

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view command, std::string_view key, const std::string& reason);

// The value of one argument in the invocation's object: nullptr for a missing key of an optional
// kind; an invalid-args text for a bytes payload, a missing required key or nesting too deep.
std::expected<const Json*, std::string> locate_arg(std::string_view command, std::string_view key,
                                                   ArgKind kind, const Json& args,
                                                   bool bytes_payload);

// A path is used as the system sees it, which ends at the first NUL: it is refused.
std::expected<std::string, std::string> read_path(const Json& value);

template <class T>
std::expected<T, std::string> read_arg(std::string_view command, const Arg<T>& a, const Json& args,
                                       bool bytes_payload) {
    auto value = locate_arg(command, a.key, a.kind, args, bytes_payload);
    if (!value) return std::unexpected(value.error());
    std::expected<T, std::string> read;
    if (*value == nullptr) {
        // Only a key of an optional kind may be missing.
        if constexpr (record::IsOptional<T>::value) return T{};
    }
    if constexpr (std::is_same_v<T, std::string>) {
        read = a.kind == ArgKind::Path ? read_path(**value) : record::read<T>(**value);
    } else {
        read = record::read<T>(**value);
    }
    if (!read) return std::unexpected(invalid_args(command, a.key, read.error()));
    return read;
}

// Reads every argument in declaration order; the first one that cannot be read ends it.
template <class... A>
std::expected<std::tuple<A...>, std::string> read_args(std::string_view command,
                                                       const std::tuple<Arg<A>...>& declared,
                                                       const Json& args, bool bytes_payload) {
    std::tuple<std::optional<A>...> values;
    std::string error;
    auto read_one = [&](const auto& a, auto& out) {
        if (!error.empty()) return;
        auto value = read_arg(command, a, args, bytes_payload);
        if (value) out = std::move(*value);
        else error = value.error();
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (read_one(std::get<I>(declared), std::get<I>(values)), ...);
    }(std::index_sequence_for<A...>{});
    if (!error.empty()) return std::unexpected(std::move(error));
    return std::apply([](auto&... v) { return std::tuple<A...>(std::move(*v)...); }, values);
}

} // namespace vx::dispatch
