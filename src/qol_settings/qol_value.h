// One quality-of-life setting's value (boolean, integer, float or text): how the page's JSON
// becomes one, how it is written into the INI file, and how an INI value is typed by its kind.
#pragma once

#include "lib/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vx::qol_settings {

using QolValue = std::variant<bool, std::int64_t, double, std::string>;

// The INI text of a value: "1"/"0", decimal integers, floats with at least one decimal
// ("2.0", "1.5", "0.0000001", never an exponent), texts unchanged.
std::string qol_value_text(const QolValue& value);

// The typed value of an INI value text for a schema kind ("int", "bool", "float", "string"); none
// when the text does not read as that kind or the kind is another one.
std::optional<QolValue> typed_qol_value(std::string_view value_text, std::string_view kind);

// Number syntax of INI values: optional sign, digits with an optional fraction (one digit at
// least) and exponent, or inf / infinity / nan in any case; nothing else, no white space.
std::optional<float> parse_f32_text(std::string_view text);
std::optional<double> parse_f64_text(std::string_view text);
// Optional sign, one or more decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64_text(std::string_view text);

} // namespace vx::qol_settings

// A JSON value becomes the first form that takes it: boolean, integer without fraction or exponent
// that fits 64 signed bits, any other number, string. A float that is not finite is written null.
template <> struct vx::record::Codec<vx::qol_settings::QolValue> {
    static constexpr std::string_view name = "QolValue"; // a boolean, a number or a string
    static std::expected<vx::qol_settings::QolValue, std::string> read(const Json &value);
    static Json write(const vx::qol_settings::QolValue &value);
};
