// Reading JSON documents that come from files and servers, with error texts that end in the line
// and column of the fault ("... at line 3 column 1"), so a broken manifest can be found by eye.
#pragma once

#include "lib/json.h"
#include "lib/record.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::patcher {

enum class DuplicateKeys { Refuse, KeepLast };

// Parses a text holding exactly one JSON value; blanks may surround it, nothing else.
std::expected<Json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates);

// " at line {} column {}" of the last character of the value in `text`, where a reader that found
// a value of the wrong shape reports its fault.
std::string end_position(std::string_view text);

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
        return std::unexpected(message + end_position(text));
    }
    return value;
}

} // namespace vx::patcher
