// One-time parse of the embedded qol_schema.json.
#include "qol_settings/qol_schema.h"

#include "embedded/qol_schema_json.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vx::qol_settings {

namespace {

// The member order of the embedded text reaches nobody: objects are rebuilt in name order.
Json sorted_members(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(sorted_members(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> names;
    for (const auto& [name, item] : value.items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    Json out = Json::object();
    for (const auto& name : names) out[name] = sorted_members(value.at(name));
    return out;
}

Json parse_schema() {
    try {
        return sorted_members(Json::parse(embedded::qol_schema_json()));
    } catch (const Json::exception&) {
        throw std::logic_error("bundled qol_schema.json must be valid JSON");
    }
}

} // namespace

const Json& qol_schema() {
    static const Json schema = parse_schema(); // thread-safe one-time initialisation
    return schema;
}

Json get_qol_schema() {
    return qol_schema();
}

} // namespace vx::qol_settings
