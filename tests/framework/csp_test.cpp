// Policy parsing and the extension made when the page document is served.
#include "framework/csp.h"

#include <gtest/gtest.h>

using namespace vx::framework;

// The first text is already in the form format_policy writes, one space between sources and "; "
// between directives, so it comes back identical.
TEST(Policy, ParsesAndFormatsBackUnchanged) {
    std::string text =
        "default-src 'self'; img-src 'self' https: data:; connect-src 'self' https://a.b";
    auto policy = parse_policy(text);
    ASSERT_EQ(policy.size(), 3u);
    EXPECT_EQ(policy[1].name, "img-src");
    EXPECT_EQ(policy[1].sources, (std::vector<std::string>{"'self'", "https:", "data:"}));
    EXPECT_EQ(format_policy(policy), text);
    // Runs of spaces shrink to one, and the empty directives between ";;" and after the last ";"
    // are dropped.
    EXPECT_EQ(format_policy(parse_policy("  a  x ;; b ;")), "a x; b");
}

TEST(Policy, ExtensionAddsScriptSrcWithSelfNoncesAndHashes) {
    std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    std::string script_nonces[] = {"n1"};
    std::string style_nonces[] = {"s1"};
    // With no script-src to extend, one is appended that starts with 'self'. The empty nonce list
    // leaves style-src as it was.
    EXPECT_EQ(extend_policy("default-src 'self'; style-src 'self' 'unsafe-inline'", hashes, {}, {}),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' "
              "'sha256-AAA=' 'sha256-BBB='");
    // An existing script-src keeps its sources in front, then gains 'self', nonces and hashes in
    // that order. The missing style-src is created from its nonce alone, without 'self'.
    EXPECT_EQ(
        extend_policy("default-src 'self'; script-src https://x", hashes, script_nonces,
                      style_nonces),
        "default-src 'self'; script-src https://x 'self' 'nonce-n1' 'sha256-AAA=' 'sha256-BBB='; "
        "style-src 'nonce-s1'");
    // Nothing is added twice.
    EXPECT_EQ(extend_policy("script-src 'self' 'sha256-AAA='", hashes, {}, {}),
              "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
}

TEST(Policy, NoncesAreFreshBase64) {
    auto a = make_nonce(), b = make_nonce();
    // Base64 writes 3 bytes as 4 characters, so 24 characters stand for 16 to 18 bytes.
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
}
