// The record layer: a record type declares its fields once, as a table of (key, member, rule),
// and gets strict reading from a JSON value or text (objects by key, arrays by position) and
// writing in value, compact and indented forms, keys in declaration order.
//
//   template <> struct vx::record::Traits<WindowSize> {
//       static constexpr std::string_view name = "WindowSize";
//       static constexpr auto fields = std::make_tuple(field("width", &WindowSize::width),
//                                                      field("height", &WindowSize::height));
//   };
#pragma once

#include "lib/json.h"
#include "lib/json_read.h"
#include "lib/text.h"

#include <array>
#include <cstdint>
#include <expected>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx::record {

// What a field takes when its key is missing from an object or its position is past the end of
// an array. Required: an optional field reads as none from an object, anything else is refused.
// Default: the field keeps the value of a default-constructed record. Omitted: read as Required;
// an optional field that holds none is written without its key (a reply that leaves a key out).
enum class Missing { Required, Default, Omitted };

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    Missing missing = Missing::Required;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Missing missing = Missing::Required) {
    return {key, member, missing};
}

template <class T>
struct Traits; // specialised per record: `name` and `fields`

template <class T>
concept Record = requires {
    Traits<T>::name;
    Traits<T>::fields;
};

// How one value is read and written; specialise for types of your own (enumerations, ...).
template <class V, class Enable = void>
struct Codec;

template <class V>
std::expected<V, std::string> read(const Json& value) {
    return Codec<V>::read(value);
}

template <class V>
Json write(const V& value) {
    return Codec<V>::write(value);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

#define VX_RECORD_SCALAR_CODEC(Type, reader, writer_expr)                                          \
    template <>                                                                                    \
    struct Codec<Type> {                                                                           \
        static std::expected<Type, std::string> read(const Json& v) { return json::reader(v); }   \
        static Json write(const Type& value) { return writer_expr; }                               \
    };

VX_RECORD_SCALAR_CODEC(std::string, read_string, Json(value))
VX_RECORD_SCALAR_CODEC(bool, read_bool, Json(value))
VX_RECORD_SCALAR_CODEC(std::uint16_t, read_u16, Json(value))
VX_RECORD_SCALAR_CODEC(std::uint32_t, read_u32, Json(value))
VX_RECORD_SCALAR_CODEC(std::uint64_t, read_u64, Json(value))
VX_RECORD_SCALAR_CODEC(std::int32_t, read_i32, Json(value))
VX_RECORD_SCALAR_CODEC(std::int64_t, read_i64, Json(value))
VX_RECORD_SCALAR_CODEC(float, read_f32, json::from_f32(value))
VX_RECORD_SCALAR_CODEC(double, read_f64, Json(value))
#undef VX_RECORD_SCALAR_CODEC

// An enumeration written as one of its texts, the enumerator of value i as texts[i]. Its codec
// lists the texts (`static constexpr std::array<std::string_view, N> texts`, which the command
// table shows) and reads and writes with these two.
template <class E, std::size_t N>
std::expected<E, std::string> read_one_of(const Json& value,
                                          const std::array<std::string_view, N>& texts) {
    auto text = json::read_string(value);
    if (!text) return std::unexpected(text.error());
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == *text) return static_cast<E>(i);
    return std::unexpected(fmt::format("unknown variant `{}`", text::excerpt(*text)));
}

template <class E, std::size_t N>
Json write_one_of(E value, const std::array<std::string_view, N>& texts) {
    auto index = static_cast<std::size_t>(value);
    return Json(std::string(texts[index < N ? index : 0]));
}

template <>
struct Codec<Json> {
    static std::expected<Json, std::string> read(const Json& v) { return v; }
    static Json write(const Json& v) { return v; }
};

template <class V>
struct Codec<std::optional<V>> {
    static std::expected<std::optional<V>, std::string> read(const Json& v) {
        if (v.is_null()) return std::optional<V>{};
        auto inner = Codec<V>::read(v);
        if (!inner) return std::unexpected(inner.error());
        return std::optional<V>(std::move(*inner));
    }
    static Json write(const std::optional<V>& v) { return v ? Codec<V>::write(*v) : Json(nullptr); }
};

template <class V>
struct Codec<std::vector<V>> {
    static std::expected<std::vector<V>, std::string> read(const Json& v) {
        if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
        std::vector<V> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto one = Codec<V>::read(item);
            if (!one) return std::unexpected(one.error());
            out.push_back(std::move(*one));
        }
        return out;
    }
    static Json write(const std::vector<V>& v) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(Codec<V>::write(item));
        return out;
    }
};

template <class V>
struct Codec<std::map<std::string, V>> {
    static std::expected<std::map<std::string, V>, std::string> read(const Json& v) {
        if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
        std::map<std::string, V> out;
        for (const auto& [key, item] : v.items()) {
            auto one = Codec<V>::read(item);
            if (!one) return std::unexpected(one.error());
            out.insert_or_assign(key, std::move(*one));
        }
        return out;
    }
    static Json write(const std::map<std::string, V>& v) {
        Json out = Json::object();
        for (const auto& [key, item] : v) out[key] = Codec<V>::write(item);
        return out;
    }
};

namespace detail {

template <class T>
std::string expected_struct() {
    return fmt::format("struct {}", Traits<T>::name);
}

template <class Fields, class Fn, std::size_t... I>
void for_each_field(const Fields& fields, Fn&& fn, std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(fields)), ...);
}

// Calls fn(index, field) for every field of T in declaration order.
template <class T, class Fn>
void for_each_field(Fn&& fn) {
    using Fields = std::remove_cvref_t<decltype(Traits<T>::fields)>;
    for_each_field(Traits<T>::fields, std::forward<Fn>(fn),
                   std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// A field whose key the object did not hold: its missing rule decides.
template <class T, class M>
bool settle_missing(const Field<T, M>& f, T& out, std::string& error) {
    if (f.missing == Missing::Default) return true;
    if constexpr (IsOptional<M>::value) {
        out.*f.member = std::nullopt;
        return true;
    } else {
        error = fmt::format("missing field `{}`", f.key);
        return false;
    }
}

// Members are read in the object's own order, so the first problem met in the input is the one
// reported; fields never seen are settled afterwards in declaration order.
template <class T>
bool read_object(const Json& object, T& out, std::string& error) {
    constexpr std::size_t count =
        std::tuple_size_v<std::remove_cvref_t<decltype(Traits<T>::fields)>>;
    std::array<bool, count> seen{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        bool ok = true;
        for_each_field<T>([&](auto index, const auto& f) {
            if (!ok || seen[index] || f.key != key) return;
            seen[index] = true;
            using M = std::remove_cvref_t<decltype(out.*f.member)>;
            auto value = Codec<M>::read(it.value());
            if (!value) {
                error = value.error();
                ok = false;
                return;
            }
            out.*f.member = std::move(*value);
        });
        if (!ok) return false;
    }
    bool ok = true;
    for_each_field<T>([&](auto index, const auto& f) {
        if (ok && !seen[index]) ok = settle_missing(f, out, error);
    });
    return ok;
}

template <class T, class M>
bool read_by_position(const Json& array, std::size_t& index, const Field<T, M>& f, T& out,
                      std::string& error) {
    const std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Traits<T>::fields)>>;
    if (index >= array.size()) {
        if (f.missing == Missing::Default) {
            ++index;
            return true;
        }
        error = fmt::format("invalid length {}, expected struct {} with {} element{}", array.size(),
                            Traits<T>::name, count, count == 1 ? "" : "s");
        return false;
    }
    auto value = Codec<M>::read(array[index++]);
    if (!value) {
        error = value.error();
        return false;
    }
    out.*f.member = std::move(*value);
    return true;
}

} // namespace detail

template <Record T>
struct Codec<T> {
    static std::expected<T, std::string> read(const Json& v) {
        T out{};
        std::string error;
        bool ok = true;
        if (v.is_object()) {
            ok = detail::read_object(v, out, error);
        } else if (v.is_array()) {
            std::size_t index = 0;
            std::apply(
                [&](const auto&... f) {
                    ((ok = ok && detail::read_by_position(v, index, f, out, error)), ...);
                },
                Traits<T>::fields);
            if (ok && index < v.size()) {
                error = fmt::format("invalid length {}, expected fewer elements in array", v.size());
                ok = false;
            }
        } else {
            return std::unexpected(json::invalid_type(v, detail::expected_struct<T>()));
        }
        if (!ok) return std::unexpected(std::move(error));
        return out;
    }

    static Json write(const T& value) {
        Json out = Json::object();
        detail::for_each_field<T>([&](auto, const auto& f) {
            const auto& member = value.*f.member;
            using M = std::remove_cvref_t<decltype(member)>;
            if constexpr (IsOptional<M>::value)
                if (f.missing == Missing::Omitted && !member) return;
            out[std::string(f.key)] = Codec<M>::write(member);
        });
        return out;
    }
};

// Reads a record (or any value with a codec) from JSON text: the text must hold exactly one
// JSON value, without duplicate keys.
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return std::unexpected(parsed.error());
    return Codec<T>::read(*parsed);
}

template <class T>
std::string to_compact_text(const T& value) {
    return vx::to_compact(Codec<T>::write(value));
}

template <class T>
std::string to_pretty_text(const T& value) {
    return vx::to_pretty(Codec<T>::write(value));
}

} // namespace vx::record
