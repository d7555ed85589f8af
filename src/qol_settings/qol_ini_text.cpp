// Line classification, [patches] walking and the key merge of the quality-of-life INI.
#include "qol_settings/qol_ini_text.h"

#include "lib/text.h"

#include <vector>

namespace vx::qol_settings {

namespace {

// Reads INI text line by line and rewrites it with one key set. The two parsers classify a line
// and return views into the text they were given, so that text must outlive the result. The walk
// and the merge both carry a flag that each section header sets or clears, so several patches
// sections act as one. The merge copies the lines into a vector and then changes or inserts one at
// a remembered index.
constexpr std::string_view kPatches = "patches";

bool is_blank(std::string_view trimmed) {
    return trimmed.empty();
}
bool is_comment(std::string_view trimmed) {
    return trimmed.starts_with(';') || trimmed.starts_with('#');
}

} // namespace

std::optional<IniPair> parse_ini_pair(std::string_view line) {
    auto trimmed = text::trim(line);
    auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto key = text::trim(trimmed.substr(0, eq));
    if (key.empty()) return std::nullopt;
    auto value = trimmed.substr(eq + 1);
    // Without a ";" find gives npos and substr keeps the whole rest; "Fov=90 ; deg" gives "90".
    value = value.substr(0, value.find(';'));
    return IniPair{key, text::trim(value)};
}

std::optional<std::string_view> parse_ini_section(std::string_view line) {
    auto trimmed = text::trim(line);
    // The closing bracket must end the trimmed line, so "[a] ; b" is no header, while "[]" is one
    // with an empty name.
    if (trimmed.size() < 2 || !trimmed.starts_with('[') || !trimmed.ends_with(']'))
        return std::nullopt;
    return text::trim(trimmed.substr(1, trimmed.size() - 2));
}

void walk_patches_pairs(std::string_view content,
                        const std::function<bool(const IniPair&)>& visit) {
    bool in_patches = false;
    for (auto line : text::split_lines(content)) {
        auto trimmed = text::trim(line);
        // Comments are dropped before parsing because ";Fov=90" would otherwise be a pair with the
        // key ";Fov".
        if (is_blank(trimmed) || is_comment(trimmed)) continue;
        if (auto section = parse_ini_section(line)) {
            in_patches = text::iequals_ascii(*section, kPatches);
            continue;
        }
        if (!in_patches) continue;
        if (auto pair = parse_ini_pair(line); pair && !visit(*pair)) return;
    }
}

std::string merge_qol_ini(std::string_view old_text, std::string_view key,
                          std::string_view value_text) {
    std::vector<std::string> lines;
    bool in_patches = false, replaced = false, patches_ended = false, has_content = false;
    std::size_t patches_end = 0, last_content = 0;

    for (auto line : text::split_lines(old_text)) {
        const std::size_t index = lines.size();
        lines.emplace_back(line);
        if (auto section = parse_ini_section(line)) {
            // The index of the header that closes a patches section is the insertion point when no
            // patches section holds content.
            if (in_patches && !replaced) {
                patches_end = index;
                patches_ended = true;
            }
            in_patches = text::iequals_ascii(*section, kPatches);
            continue;
        }
        // After the first match the remaining lines are only copied, so later duplicates of the
        // key keep their values.
        if (replaced || !in_patches) continue;

        auto trimmed = text::trim(line);
        auto pair = is_comment(trimmed) ? std::nullopt : parse_ini_pair(line);
        if (!pair) {
            // Comments and other text count as content but blank lines do not, so a new key lands
            // above the blanks before the next header: with "[patches]", "A=1", "", "[x]" it goes
            // in at index 2.
            if (!is_blank(trimmed)) {
                last_content = index;
                has_content = true;
            }
            continue;
        }
        last_content = index;
        has_content = true;
        if (text::iequals_ascii(pair->key, key)) {
            // Keep everything around the value: the key as written, the blanks on both sides of
            // the old value and an inline comment.
            auto eq = line.find('=');
            // "Fov = 90 ; deg" set to 100 splits into "Fov =", a blank, "90", a blank and "; deg",
            // and becomes "Fov = 100 ; deg".
            auto rest = line.substr(eq + 1);
            auto semicolon = rest.find(';');
            auto old_value = rest.substr(0, semicolon);
            auto leading =
                old_value.substr(0, old_value.size() - text::trim_start(old_value).size());
            auto trailing = old_value.substr(text::trim_end(old_value).size());
            std::string rebuilt(line.substr(0, eq + 1));
            rebuilt += leading;
            rebuilt += value_text;
            rebuilt += trailing;
            if (semicolon != std::string_view::npos) rebuilt += rest.substr(semicolon);
            lines[index] = std::move(rebuilt);
            replaced = true;
        }
    }

    if (!replaced) {
        std::string new_line = std::string(key) + "=" + std::string(value_text);
        // in_patches still being set means that the last section is a patches one and runs to the
        // end of the text.
        if (in_patches || patches_ended) {
            if (has_content)
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content + 1),
                             new_line);
            else if (in_patches)
                lines.push_back(new_line);
            else
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(patches_end), new_line);
        } else {
            // An empty text, or one whose last line is blank, gets no extra blank line before the
            // new header.
            if (!lines.empty() && !text::trim(lines.back()).empty()) lines.emplace_back();
            lines.emplace_back("[patches]");
            lines.push_back(new_line);
        }
    }

    const std::string_view separator =
        old_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    if (old_text.ends_with('\n') && !out.ends_with(separator)) out += separator;
    return out;
}

} // namespace vx::qol_settings
