// UTF-8 helpers for text that comes from outside: validity, lossy repair, character-wise walks and
// Unicode lower-casing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx::utf8 {

// The next character at `pos` (advanced past it); none for a malformed sequence, in which case
// `pos` moves past one byte.
std::optional<char32_t> next_char(std::string_view text, std::size_t &pos);

bool is_valid(std::string_view text);

// The text with every malformed sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

void append(std::string &out, char32_t c);

// Unicode lower-casing of every character (malformed bytes are kept as they are).
std::string to_lower(std::string_view text);

} // namespace vx::utf8
