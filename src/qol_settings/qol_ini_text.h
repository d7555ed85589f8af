// The line rules of the quality-of-life INI text: line kinds, the key lines of its `[patches]`
// sections, and the merge that sets one key while keeping every other byte of the file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::qol_settings {

struct IniPair {
    std::string_view key;   // trimmed, never empty
    std::string_view value; // up to the first ";" after the "=", trimmed
};

// A key line: holds "=" with a non-empty key before the first one.
std::optional<IniPair> parse_ini_pair(std::string_view line);
// A section header: "[" ... "]" after trimming, two characters at least; the trimmed name.
std::optional<std::string_view> parse_ini_section(std::string_view line);

// Calls `visit` for each key line inside a section named "patches" (any ASCII case), in order,
// until it answers false.
void walk_patches_pairs(std::string_view text, const std::function<bool(const IniPair&)>& visit);

// The file text with `key` (compared ASCII case-insensitively) set to `value_text`: the first
// matching line in a patches section is changed in place, or a new line is added.
std::string merge_qol_ini(std::string_view old_text, std::string_view key,
                          std::string_view value_text);

} // namespace vx::qol_settings
