// The content-security policy sent with the page document: the configured text, extended when
// "/index.html" is served with a script-src for the page's own scripts and the framework's
// injected ones.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework {

struct PolicyDirective {
    std::string name;
    std::vector<std::string> sources;
};

// Splits "a b; c d" into directives; empty parts are dropped.
std::vector<PolicyDirective> parse_policy(std::string_view text);
// Joins directives with "; ", sources with single blanks.
std::string format_policy(const std::vector<PolicyDirective> &policy);

// Adds 'self', one nonce per injected script and the script hashes to script-src (creating it
// at the end when the policy has none), and one nonce per injected style to style-src.
std::string extend_policy(std::string_view configured,
                          std::span<const std::string_view> script_hashes,
                          std::span<const std::string> script_nonces,
                          std::span<const std::string> style_nonces);

// A fresh random nonce (Base64 of 16 random bytes).
std::string make_nonce();

} // namespace vx::framework
