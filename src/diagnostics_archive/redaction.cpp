// The redaction rules, applied in order: known values, key-value pairs, Bearer credentials,
// JSON Web Tokens.
#include "diagnostics_archive/redaction.h"

#include "lib/text.h"

#include <algorithm>
#include <array>

namespace vx::diagnostics_archive {

namespace {

// Rewrites a text in passes, each reading the result of the one before, and puts `kRedacted` where
// a secret stood. `Redactor` holds the known values, and its call operator runs `replace_all` for
// each of them before the pattern scanners. A scanner walks the text from left to right, copies
// what it does not recognize and keeps key names and the word "Bearer", so the output still shows
// what kind of value was removed. This constant is the shortest known value accepted.
constexpr std::size_t kMinSecretLength = 8;

// Key names whose value is a secret, compared lower-case with "_" and "-" left out.
constexpr std::array<std::string_view, 9> kSecretKeys{
    "accesstoken", "refreshtoken",        "idtoken",     "token", "sessionid", "authtoken",
    "password",    "loginclientpassword", "clientsecret"};

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_base64url_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_credential_char(char c) {
    return is_base64url_char(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The whole folded key has to match, not a part of it: "Access_Token" becomes "accesstoken" and is
// found, while "token_count" becomes "tokencount" and is not.
bool is_secret_key(std::string_view key) {
    std::string folded;
    for (char c : key)
        if (c != '_' && c != '-')
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return std::find(kSecretKeys.begin(), kSecretKeys.end(), folded) != kSecretKeys.end();
}

// `value` must not be empty, or the search would match without end; the length limit in the
// constructor sees to that. Searching resumes behind the inserted marker, so the marker itself is
// not searched again for the same value.
void replace_all(std::string &text, std::string_view value) {
    for (auto at = text.find(value); at != std::string::npos; at = text.find(value, at)) {
        text.replace(at, value.size(), kRedacted);
        at += kRedacted.size();
    }
}

// `key: value`, `key=value`, `"key": "value"` and the like.
std::string redact_key_values(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A key is tried only from its first character, so the tail of a longer word is not taken
        // for a key.
        if (!is_key_char(text[pos]) || (pos > 0 && is_key_char(text[pos - 1]))) {
            out += text[pos++];
            continue;
        }
        std::size_t key_end = pos;
        while (key_end < text.size() && is_key_char(text[key_end]))
            ++key_end;
        out.append(text.substr(pos, key_end - pos));
        std::size_t at = key_end;
        if (!is_secret_key(text.substr(pos, key_end - pos))) {
            pos = key_end;
            continue;
        }
        if (at < text.size() && (text[at] == '"' || text[at] == '\''))
            ++at;
        while (at < text.size() && is_blank(text[at]))
            ++at;
        if (at >= text.size() || (text[at] != ':' && text[at] != '=')) {
            // Not a pair after all, as in "token expired": going back to the end of the key lets
            // the main loop copy the quote and blanks that were skipped.
            pos = key_end;
            continue;
        }
        ++at;
        while (at < text.size() && is_blank(text[at]))
            ++at;
        // An unquoted value ends before "]", so without this check a marker left by an earlier
        // pass would be read as "[REDACTED" and come out as "[REDACTED]]".
        if (text.substr(at).starts_with(kRedacted)) {
            out.append(text.substr(key_end, at - key_end));
            pos = at;
            continue;
        }
        char quote = 0;
        if (at < text.size() && (text[at] == '"' || text[at] == '\''))
            quote = text[at++];
        std::size_t value_end = at;
        if (quote != 0) {
            while (value_end < text.size() && text[value_end] != quote) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the value. The bounds check keeps a lone backslash at the end of the text from
                // moving past it.
                if (text[value_end] == '\\' && value_end + 1 < text.size())
                    ++value_end;
                ++value_end;
            }
        } else {
            while (value_end < text.size() &&
                   std::string_view(" \t,;&\"')}]>").find(text[value_end]) ==
                       std::string_view::npos)
                ++value_end;
        }
        auto value = text.substr(at, value_end - at);
        // Bare words such as null tell nothing secret and stay readable: `token=null` is kept,
        // while a quoted "null" is replaced like other values.
        bool keep = value.empty() || value == kRedacted ||
                    (quote == 0 && (value == "null" || value == "true" || value == "false" ||
                                    value == "undefined"));
        // Separator, blanks and opening quote are copied as they stood; the closing quote is left
        // for the next round of the loop.
        out.append(text.substr(key_end, at - key_end));
        out.append(keep ? value : kRedacted);
        pos = value_end;
    }
    return out;
}

std::string redact_bearer(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool word_start = pos == 0 || !is_key_char(text[pos - 1]);
        if (word_start && text::istarts_with_ascii(text.substr(pos), "bearer")) {
            std::size_t at = pos + 6;
            std::size_t value = at;
            while (value < text.size() && is_blank(text[value]))
                ++value;
            std::size_t value_end = value;
            while (value_end < text.size() && is_credential_char(text[value_end]))
                ++value_end;
            // At least one blank and one credential character are needed, so "bearer_token" is
            // left alone, and so is "Bearer [REDACTED]", because "[" is no credential character.
            if (value > at && value_end > value) {
                out.append(text.substr(pos, value - pos));
                out.append(kRedacted);
                pos = value_end;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

// Three base64url segments joined by periods, the first beginning "eyJ" (an encoded '{"'); the
// last (the signature) may be empty.
std::string redact_jwts(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if ((pos == 0 || !is_base64url_char(text[pos - 1])) &&
            text.substr(pos).starts_with("eyJ")) {
            std::size_t at = pos;
            int periods = 0;
            bool empty_segment = false;
            std::size_t segment_start = at;
            while (at < text.size() && (is_base64url_char(text[at]) || text[at] == '.')) {
                if (text[at] == '.') {
                    // A segment is checked for emptiness only when the period that ends it is met,
                    // so "eyJa.b." still counts with its empty last segment, while "eyJa..c" does
                    // not.
                    if (at == segment_start)
                        empty_segment = true;
                    if (++periods > 2)
                        break;
                    segment_start = at + 1;
                }
                ++at;
            }
            if (periods >= 2 && !empty_segment) {
                out.append(kRedacted);
                pos = at;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

} // namespace

Redactor::Redactor(std::vector<std::string> secrets) {
    for (auto &secret : secrets)
        if (secret.size() >= kMinSecretLength)
            secrets_.push_back(std::move(secret));
    // The longest first, so that a value inside another is not replaced before the longer one.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const auto &a, const auto &b) { return a.size() > b.size(); });
}

std::string Redactor::operator()(std::string_view text) const {
    std::string out(text);
    for (const auto &secret : secrets_)
        replace_all(out, secret);
    return redact_jwts(redact_bearer(redact_key_values(out)));
}

} // namespace vx::diagnostics_archive
