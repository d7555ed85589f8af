// Policy parsing and extension.
#include "framework/csp.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace vx::framework {

namespace {

// Reads a content-security policy into a list of directives, extends it and writes it back as
// text. The configured order is kept, and missing directives are appended at the end. Sources are
// added only when absent, so extending with a source already listed changes nothing. Nonces arrive
// bare and are quoted here, while script hashes are added exactly as given and so must already
// carry their quotes.
std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        auto start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        if (i > start)
            out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

void add_source(PolicyDirective &d, const std::string &source) {
    if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end())
        d.sources.push_back(source);
}

// The reference points into the vector, so a later call that appends a directive may invalidate
// it; finish with one directive before asking for the next.
PolicyDirective &directive(std::vector<PolicyDirective> &policy, std::string_view name) {
    for (auto &d : policy)
        if (d.name == name)
            return d;
    policy.push_back({std::string(name), {}});
    return policy.back();
}

} // namespace

std::vector<PolicyDirective> parse_policy(std::string_view text) {
    std::vector<PolicyDirective> out;
    std::size_t start = 0;
    // A start equal to the size yields one last empty part, which is dropped; the step past the
    // end then stops the loop.
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto words = split_blanks(text.substr(start, end - start));
        if (!words.empty()) {
            PolicyDirective d{words.front(), {words.begin() + 1, words.end()}};
            out.push_back(std::move(d));
        }
        start = end + 1;
    }
    return out;
}

std::string format_policy(const std::vector<PolicyDirective> &policy) {
    std::string out;
    for (const auto &d : policy) {
        if (!out.empty())
            out += "; ";
        out += d.name;
        for (const auto &s : d.sources)
            out += " " + s;
    }
    return out;
}

std::string extend_policy(std::string_view configured,
                          std::span<const std::string_view> script_hashes,
                          std::span<const std::string> script_nonces,
                          std::span<const std::string> style_nonces) {
    auto policy = parse_policy(configured);
    auto &scripts = directive(policy, "script-src");
    add_source(scripts, "'self'");
    for (const auto &n : script_nonces)
        add_source(scripts, "'nonce-" + n + "'");
    for (auto h : script_hashes)
        add_source(scripts, std::string(h));
    // Without style nonces the style-src directive is neither created nor changed.
    if (!style_nonces.empty()) {
        auto &styles = directive(policy, "style-src");
        for (const auto &n : style_nonces)
            add_source(styles, "'nonce-" + n + "'");
    }
    return format_policy(policy);
}

std::string make_nonce() {
    std::array<unsigned char, 16> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    // 16 bytes encode to 24 characters plus a closing NUL, which fits in 32; the returned length
    // leaves the NUL out.
    std::array<unsigned char, 32> b64{};
    int n = EVP_EncodeBlock(b64.data(), bytes.data(), static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char *>(b64.data()), static_cast<std::size_t>(n));
}

} // namespace vx::framework
