// UTF-8 decoding, repair and lower-casing.
#include "lib/utf8.h"
#include "platform/system_text.h"

namespace vx::utf8 {

// Decodes UTF-8 one character at a time; validation, repair and lower-casing are loops over
// next_char, and append turns code points back into bytes. Each call moves pos forward by at least
// one byte, valid or not, which is what lets those loops end. The caller must pass a pos below
// text.size(), since the first byte is read before any bounds check.
std::optional<char32_t> next_char(std::string_view text, std::size_t &pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(pos);
    std::size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if (c < 0x80) {
        ++pos;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, value = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, value = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, value = c & 0x07, min = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // Checked before any continuation byte is read. A sequence cut off by the end of the text
    // fails byte by byte: E2 82 alone gives two failures.
    if (pos + len > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char next = byte(pos + k);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms fall below min: C0 AF would give 0x2F, under 0x80. Surrogates and values
    // above U+10FFFF are malformed too.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return value;
}

bool is_valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (!next_char(text, pos))
            return false;
    return true;
}

// Encodes by size alone and does not check for surrogates or values above U+10FFFF, so the caller
// must pass a valid code point.
void append(std::string &out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string lossy(std::string_view text) {
    if (is_valid(text))
        return std::string(text);
    std::string out;
    // A replacement takes three bytes where the malformed byte took one, so the output can outgrow
    // the input.
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = next_char(text, pos);
        append(out, c ? *c : char32_t{0xFFFD});
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        auto c = next_char(text, pos);
        if (!c) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        if (*c < 0x80) {
            out.push_back(static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + ('a' - 'A') : *c));
        } else if (*c == 0x130) {
            // Capital I with dot above lower-cases to two characters: i and a combining dot.
            append(out, U'i');
            append(out, 0x307);
        } else {
            append(out, platform::unicode_lower(*c));
        }
    }
    return out;
}

} // namespace vx::utf8
