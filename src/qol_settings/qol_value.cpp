// QolValue conversions between JSON, INI text and typed values.
#include "qol_settings/qol_value.h"

#include "lib/json_read.h"
#include "lib/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vx::qol_settings {

namespace {

// Converts setting values among INI text, JSON and one variant type. INI text is typed by the
// schema kind, with strict number parsers that yield no value on a syntax error, whereas JSON is
// typed by its own form. Both writing directions go through a visitor with one overload per
// alternative, so a change to the variant has to be carried into both visitors.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

template <class F> std::optional<F> parse_float(std::string_view text) {
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading "+"; a second sign, as in
    // "+-5", then fails for want of a digit.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const F sign = negative ? F(-1) : F(1);
    auto word = text::ascii_lower(text);
    if (word == "inf" || word == "infinity") return sign * std::numeric_limits<F>::infinity();
    // A sign before "nan" is accepted and dropped.
    if (word == "nan") return std::numeric_limits<F>::quiet_NaN();

    // Validate the syntax ourselves: from_chars also takes "nan(...)" and hexadecimal forms.
    // `magnitude` is the decimal exponent of the first significant digit (0 for "5", -2 for
    // "0.05"); with the exponent part it tells an overflow from an underflow.
    std::size_t i = 0, n = text.size(), digits = 0;
    long magnitude = 0;
    bool significant = false;
    std::size_t int_end = 0;
    while (int_end < n && is_digit(text[int_end])) ++int_end;
    // For "250" int_end is 3 and the first digit is significant, so magnitude is 3 - 0 - 1 = 2;
    // "007" skips its zeros and gives 0.
    for (; i < int_end; ++i, ++digits) {
        if (!significant && text[i] != '0') {
            significant = true;
            magnitude = static_cast<long>(int_end - i) - 1;
        }
    }
    if (i < n && text[i] == '.') {
        ++i;
        for (long place = -1; i < n && is_digit(text[i]); ++i, ++digits, --place) {
            if (!significant && text[i] != '0') {
                significant = true;
                magnitude = place;
            }
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // the empty text do not.
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
        std::size_t exp_digits = 0;
        while (i < n && is_digit(text[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i, ++exp_digits;
        }
        // An exponent mark needs a digit after it: "1e" and "1e+" are refused.
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    F value{};
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + n, value, std::chars_format::general);
    // As a double, "1e400" gives 0 + 400 and becomes infinity, while "1e-400" gives 0 - 400 and
    // becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Out of range means the correctly rounded result is infinite or zero.
        value = magnitude + exponent >= 0 ? std::numeric_limits<F>::infinity() : F(0);
    } else if (ec != std::errc() || end != text.data() + n) {
        return std::nullopt;
    }
    // Multiplying carries the sign over to zero and infinity too: "-0" becomes -0.0 and "-1e400"
    // negative infinity.
    return sign * value;
}

} // namespace

std::optional<float> parse_f32_text(std::string_view text) {
    return parse_float<float>(text);
}
std::optional<double> parse_f64_text(std::string_view text) {
    return parse_float<double>(text);
}

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Checking what follows the sign refuses "+-5" before the plus is removed below.
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    // from_chars takes "-" but not "+". The minus stays in the text so that -9223372036854775808
    // parses, although its magnitude alone would not fit.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // One past the largest value, 9223372036854775808, is a range error and gives none instead of
    // a clamped number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string qol_value_text(const QolValue& value) {
    struct Visitor {
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        // Whole values keep one decimal ("2.0"); others the shortest text that reads back.
        std::string operator()(double d) const { return json::f64_text(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

std::optional<QolValue> typed_qol_value(std::string_view value_text, std::string_view kind) {
    // Trimming comes first because the number parsers refuse white space.
    auto value = text::trim(value_text);
    if (kind == "int") {
        if (auto i = parse_i64_text(value)) return QolValue(*i);
        return std::nullopt;
    }
    // The comparison is case-sensitive and any text outside these four is true, so this kind never
    // yields none.
    if (kind == "bool")
        return QolValue(!(value.empty() || value == "0" || value == "no" || value == "false"));
    if (kind == "float") {
        if (auto d = parse_f64_text(value)) return QolValue(*d);
        return std::nullopt;
    }
    if (kind == "string") return QolValue(std::string(value));
    return std::nullopt;
}

} // namespace vx::qol_settings

namespace vx::record {

std::expected<qol_settings::QolValue, std::string>
Codec<qol_settings::QolValue>::read(const Json &value) {
    using qol_settings::QolValue;
    if (value.is_boolean()) return QolValue(value.get<bool>());
    // is_number_integer also holds for unsigned numbers, which are left to the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return QolValue(value.get<std::int64_t>());
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // 9223372036854775807 stays an integer; 9223372036854775808 no longer fits and becomes a
        // double, which above 2^53 may be rounded.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return QolValue(static_cast<std::int64_t>(u));
        return QolValue(static_cast<double>(u));
    }
    if (value.is_number_float()) return QolValue(value.get<double>());
    if (value.is_string()) return QolValue(value.get<std::string>());
    return std::unexpected(std::string("data did not match any variant of untagged enum QolValue"));
}

Json Codec<qol_settings::QolValue>::write(const qol_settings::QolValue &value) {
    struct Visitor {
        Json operator()(bool b) const { return b; }
        Json operator()(std::int64_t i) const { return i; }
        // JSON has no infinity or NaN. The null written instead is not a form that read accepts.
        Json operator()(double d) const { return std::isfinite(d) ? Json(d) : Json(nullptr); }
        Json operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

} // namespace vx::record
