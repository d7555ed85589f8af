// The JSON value type used everywhere in the launcher, with keys kept in insertion order so
// records serialise in declaration order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The member functions of the JSON type are compiled once, in json.cpp, instead of in every
// source that uses them.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
// Its writer too: a value printed through `operator<<` (as test failures print them) would
// otherwise compile the writer again where it is printed.
extern template class nlohmann::detail::serializer<nlohmann::basic_json<nlohmann::ordered_map>>;

namespace vx {

using Json = nlohmann::ordered_json;

// Compact text as sent to the page; invalid UTF-8 is replaced rather than thrown.
inline std::string to_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Indented form: two spaces, line feeds, no final newline.
inline std::string to_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace vx
