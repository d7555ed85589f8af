// Positioned JSON parse errors.
#include "patcher/json_text.h"

#include <fmt/format.h>
#include <regex>

namespace vx::patcher {

namespace {

std::string position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format(" at line {} column {}", line, column + 1);
}

// nlohmann writes "parse error at line L, column C: what"; the position goes to the end.
std::string reword_syntax_error(std::string what) {
    static const std::regex form(
        R"(^\[json\.exception\.[a-z_]+\.\d+\] (?:parse error at line (\d+), column (\d+): )?(.*)$)");
    std::smatch m;
    if (!std::regex_match(what, m, form))
        return what;
    if (!m[1].matched)
        return m[3].str();
    return fmt::format("{} at line {} column {}", m[3].str(), m[1].str(), m[2].str());
}

} // namespace

std::string end_position(std::string_view text) {
    std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos)
        return position_text(text, text.size());
    return position_text(text, last);
}

std::expected<Json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates) {
    // The parser would skip a byte-order mark silently; a document must begin with its value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    if (duplicates == DuplicateKeys::Refuse) {
        auto strict = json::parse_strict(text);
        if (strict)
            return strict;
        if (strict.error().starts_with("duplicate field"))
            return std::unexpected(strict.error() + end_position(text));
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception &e) {
        return std::unexpected(reword_syntax_error(e.what()));
    }
}

} // namespace vx::patcher
