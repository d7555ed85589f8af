// UTF-8 checking, Unicode white-space trimming, line splitting and excerpts.
#include "lib/text.h"

#include "lib/utf8.h"

#include <cstdint>

namespace vx::text {

namespace {

// Decodes one UTF-8 sequence at `text[i]`; answers its length, 0 when it is not valid.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
    // next_char moves its position even past a malformed byte, so it gets a copy; failure then
    // shows as length 0, with cp left as it was.
    std::size_t pos = i;
    auto c = utf8::next_char(text, pos);
    if (!c) return 0;
    cp = *c;
    return pos - i;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Changes A to Z only and ignores the locale, so the bytes of multi-byte UTF-8 sequences pass
// through unaltered.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode(text, i, cp);
        if (len == 0 || !is_white_space(cp)) break;
        i += len;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last sequence (at most four bytes).
        std::size_t start = end - 1;
        // Continuation bytes have the form 10xxxxxx: for a text ending in U+3000 (E3 80 80) this
        // steps back two bytes to E3.
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp = 0;
        std::size_t len = decode(text, start, cp);
        // The sequence must reach exactly to end. With a space followed by a stray 0x80, start
        // lands on the space, which decodes to length 1 while two bytes were spanned, so trimming
        // stops and both stay.
        if (len != end - start || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// The lines are views into text, so its buffer must outlive them. "a\r\n\nb" gives "a", "" and
// "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        // On a blank line end equals start, and the test keeps the look-back from reading the byte
        // before the line. Of "a\r\r\n" only the last CR is dropped.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::string excerpt(std::string_view value, std::size_t max_chars) {
    std::size_t pos = 0;
    // The decoded value doesn't matter here, only how far pos moves: a malformed byte counts as
    // one character.
    for (std::size_t chars = 0; chars < max_chars && pos < value.size(); ++chars)
        (void)utf8::next_char(value, pos);
    // With max_chars 2, "añb" (4 bytes) stops at pos 3 and is cut to "añ…", while "añ" ends
    // exactly at pos 3 and comes back whole.
    if (pos >= value.size())
        return std::string(value);
    return std::string(value.substr(0, pos)) + "…";
}

std::string path_excerpt(std::string_view path) {
    return excerpt(path, kPathExcerptChars);
}

} // namespace vx::text
