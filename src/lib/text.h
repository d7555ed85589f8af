// Small text helpers for the plain-text files the launcher reads and edits: UTF-8 checking,
// trimming of Unicode white space, ASCII case-insensitive comparison and line splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::text {

bool is_valid_utf8(std::string_view text);

// White space is Unicode's White_Space set (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), read from UTF-8; bytes that are not
// valid UTF-8 never count as white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
std::string ascii_lower(std::string_view text);

// Lines split at LF; one CR right before an LF belongs to the line ending; the piece after the
// last LF is a line only when it is not empty (so "" has no lines and "a\n" has one).
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace vx::text
