// Small text helpers for the plain-text files the launcher reads and edits: UTF-8 checking,
// trimming of Unicode white space, ASCII case-insensitive comparison and line splitting; and the
// excerpt by which an error text quotes a value from outside.
#pragma once

#include <cstddef>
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

// How much of a refused value an error text quotes, in characters.
inline constexpr std::size_t kExcerptChars = 64;
// How much of a path an error text quotes: as long as any path the system accepts, so a usable path
// always reads whole and only an overlong one is cut.
inline constexpr std::size_t kPathExcerptChars = 4096;

// What an error text quotes of a value from outside: the value itself when it has at most
// `max_chars` characters, else its first `max_chars` characters and "…". A character is one UTF-8
// sequence, or one byte that begins none; the cut never splits a sequence.
std::string excerpt(std::string_view value, std::size_t max_chars = kExcerptChars);

// A path or address as an error text quotes it: excerpt(path, kPathExcerptChars).
std::string path_excerpt(std::string_view path);

} // namespace vx::text
