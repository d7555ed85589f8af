// The shape of a value that crosses the command channel, as JSON, derived from its C++ type:
// "null", "bool", "number", "text", "json" (anything), {"optional": s}, {"list": s},
// {"map": s} (text keys), {"record": name} with the record's fields collected by name (a
// record's `Traits` may give a `shape_name` apart from its codec name), {"oneOf": [texts]} for a
// type whose codec writes one of the texts it lists (`texts`), or {"value": name} for a type with
// a codec of its own that names itself. A record's optional field that is written without its key
// when it holds nothing (`Missing::Omitted`) has the shape {"omittable": s}.
#pragma once

#include "lib/dispatch/command_table.h"
#include "lib/record.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace vx::dispatch {

namespace detail {

template <class T>
struct ListOf {};
template <class T>
struct ListOf<std::vector<T>> {
    using type = T;
};
template <class T>
struct ListOf<std::unordered_set<T>> {
    using type = T;
};

template <class T>
concept List = requires { typename ListOf<T>::type; };

template <class T>
struct MapOf {};
template <class T>
struct MapOf<std::map<std::string, T>> {
    using type = T;
};

template <class T>
concept TextMap = requires { typename MapOf<T>::type; };

template <class T>
concept NamedValue = requires { record::Codec<T>::name; };

template <class T>
concept OneOfTexts = requires { record::Codec<T>::texts; };

template <class>
inline constexpr bool kNoShape = false;

// A record's name in the table: its `shape_name` where two records share a codec name.
template <class T>
constexpr std::string_view shape_name() {
    if constexpr (requires { record::Traits<T>::shape_name; }) return record::Traits<T>::shape_name;
    else return record::Traits<T>::name;
}

} // namespace detail

template <class T>
Json shape_of(RecordShapes& records) {
    if constexpr (std::is_void_v<T> || std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_same_v<T, Json>) {
        return "json";
    } else if constexpr (record::IsOptional<T>::value) {
        return Json{{"optional", shape_of<typename T::value_type>(records)}};
    } else if constexpr (detail::List<T>) {
        return Json{{"list", shape_of<typename detail::ListOf<T>::type>(records)}};
    } else if constexpr (detail::TextMap<T>) {
        return Json{{"map", shape_of<typename detail::MapOf<T>::type>(records)}};
    } else if constexpr (record::Record<T>) {
        std::string name(detail::shape_name<T>());
        const void* owner = &record::Traits<T>::fields;
        auto [held, fresh] = records.owners.emplace(name, owner);
        if (held->second != owner)
            throw std::logic_error("two record types are named " + name + ": give one a shape_name");
        if (fresh) { // a record that holds itself stops here
            Json fields = Json::object();
            record::detail::for_each_field<T>([&](auto, const auto& f) {
                using M = std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>;
                Json shape;
                if constexpr (record::IsOptional<M>::value)
                    if (f.missing == record::Missing::Omitted)
                        shape = Json{{"omittable", shape_of<typename M::value_type>(records)}};
                if (shape.is_null()) shape = shape_of<M>(records);
                fields[std::string(f.key)] = std::move(shape);
            });
            records.fields[name] = std::move(fields);
        }
        return Json{{"record", name}};
    } else if constexpr (detail::OneOfTexts<T>) {
        Json texts = Json::array();
        for (std::string_view text : record::Codec<T>::texts) texts.push_back(std::string(text));
        return Json{{"oneOf", std::move(texts)}};
    } else if constexpr (detail::NamedValue<T>) {
        return Json{{"value", std::string(record::Codec<T>::name)}};
    } else {
        static_assert(detail::kNoShape<T>, "give the type's codec a `name`");
    }
}

} // namespace vx::dispatch
