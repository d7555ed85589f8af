// Positioned JSON parse errors. The positions of values are found again in the text by a small
// scanner for documents that already parsed: it only skips strings, nests brackets and matches
// member keys, one loop without recursion however deep the document.
#include "patcher/json_text.h"

#include "lib/json_read.h"

#include <fmt/format.h>
#include <set>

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

// The position of the last character of the whole value.
std::string end_position(std::string_view text) {
    std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos)
        return position_text(text, text.size());
    return position_text(text, last);
}

// Reads the decimal number at the front of `text` and steps past it.
std::optional<std::string_view> take_number(std::string_view &text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    if (n == 0)
        return std::nullopt;
    auto number = text.substr(0, n);
    text.remove_prefix(n);
    return number;
}

bool take(std::string_view &text, std::string_view word) {
    if (!text.starts_with(word))
        return false;
    text.remove_prefix(word.size());
    return true;
}

// nlohmann writes "parse error at line L, column C: what"; the position goes to the end.
std::string reword_syntax_error(std::string_view what) {
    std::string text = json::parse_error_text(what);
    std::string_view rest = text;
    std::optional<std::string_view> line, column;
    if (take(rest, "parse error at line ") && (line = take_number(rest)) &&
        take(rest, ", column ") && (column = take_number(rest)) && take(rest, ": "))
        return fmt::format("{} at line {} column {}", rest, *line, *column);
    return text;
}

// Walks a text that parsed as JSON.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    std::size_t pos() const { return pos_; }
    void advance() { ++pos_; }

    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++pos_;
    }
    // Skips the string that starts here and answers its decoded text.
    std::string read_string() {
        std::size_t start = pos_;
        ++pos_;
        while (!at_end() && peek() != '"')
            pos_ += peek() == '\\' ? 2 : 1;
        ++pos_;
        try {
            return Json::parse(text_.substr(start, pos_ - start)).get<std::string>();
        } catch (const Json::exception &) {
            return {};
        }
    }
    // Skips the value that starts here (after blanks) and answers the offset of its last
    // character.
    std::size_t skip_value() {
        skip_blanks();
        if (peek() == '"') {
            read_string();
            return pos_ - 1;
        }
        if (peek() == '{' || peek() == '[') {
            std::size_t depth = 0;
            while (!at_end()) {
                char c = peek();
                if (c == '"') {
                    read_string();
                    continue;
                }
                ++pos_;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0)
                        return pos_ - 1;
                }
            }
            return pos_ - 1;
        }
        while (!at_end() && std::string_view(" \t\r\n,]}").find(peek()) == std::string_view::npos)
            ++pos_;
        return pos_ - 1;
    }
    // Steps into the member `key` of the object that starts here; false when it has none.
    bool enter_member(const std::string &key) {
        skip_blanks();
        if (peek() != '{')
            return false;
        ++pos_;
        for (;;) {
            skip_blanks();
            if (peek() != '"')
                return false;
            std::string name = read_string();
            skip_blanks();
            ++pos_; // ':'
            if (name == key)
                return true;
            skip_value();
            skip_blanks();
            if (peek() != ',')
                return false;
            ++pos_;
        }
    }
    // Steps into element `index` of the array that starts here; false when it has none.
    bool enter_element(std::size_t index) {
        skip_blanks();
        if (peek() != '[')
            return false;
        ++pos_;
        for (std::size_t i = 0; i < index; ++i) {
            skip_blanks();
            if (peek() == ']')
                return false;
            skip_value();
            skip_blanks();
            if (peek() != ',')
                return false;
            ++pos_;
        }
        skip_blanks();
        return peek() != ']';
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The offset of the last character of the first key given twice in one object.
std::optional<std::size_t> first_repeated_key(std::string_view text) {
    Scanner scan(text);
    std::vector<std::optional<std::set<std::string>>> open; // keys per object, none for arrays
    while (!scan.at_end()) {
        char c = scan.peek();
        if (c == '"') {
            std::string name = scan.read_string();
            std::size_t last = scan.pos() - 1;
            scan.skip_blanks();
            if (scan.peek() == ':' && !open.empty() && open.back() &&
                !open.back()->insert(std::move(name)).second)
                return last;
            continue;
        }
        if (c == '{')
            open.emplace_back(std::set<std::string>{});
        else if (c == '[')
            open.emplace_back(std::nullopt);
        else if ((c == '}' || c == ']') && !open.empty())
            open.pop_back();
        scan.advance();
    }
    return std::nullopt;
}

} // namespace

std::string value_position(std::string_view text, const JsonPath &path) {
    Scanner scan(text);
    for (const auto &step : path) {
        bool entered = std::holds_alternative<std::string>(step)
                           ? scan.enter_member(std::get<std::string>(step))
                           : scan.enter_element(std::get<std::size_t>(step));
        if (!entered)
            return end_position(text);
    }
    return position_text(text, scan.skip_value());
}

std::string syntax_error_text(std::string_view what) {
    return reword_syntax_error(what);
}

std::expected<Json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates) {
    // The parser would skip a byte-order mark silently; a document must begin with its value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    if (duplicates == DuplicateKeys::Refuse) {
        auto strict = json::parse_strict(text);
        if (strict)
            return strict;
        if (strict.error().starts_with("duplicate field")) {
            auto at = first_repeated_key(text);
            return std::unexpected(strict.error() +
                                   (at ? position_text(text, *at) : end_position(text)));
        }
    }
    try {
        return Json::parse(text.begin(), text.end(), json::nesting_guard());
    } catch (const json::NestingTooDeep &e) {
        return std::unexpected(std::string(e.what()));
    } catch (const Json::exception &e) {
        return std::unexpected(reword_syntax_error(e.what()));
    }
}

} // namespace vx::patcher
