// Text by the system's own tables: a named character set converted to UTF-8, and the Unicode
// lower case of one character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

// The bytes, read in the named character set ("UTF-16LE", "iso-8859-1", ...), as UTF-8, with
// U+FFFD for each byte that does not convert; none when the system does not know the set.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string &charset);

// The character's lower case by the system's Unicode tables; the character itself when it has
// none or the system has no Unicode tables.
char32_t unicode_lower(char32_t c);

} // namespace vx::platform
