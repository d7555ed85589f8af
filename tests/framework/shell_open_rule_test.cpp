// What shell open agrees to open, and which "_blank" links go to the system's handler.
#include "framework/context.h"
#include "framework/shell_open_rule.h"

#include <gtest/gtest.h>

using namespace vx::framework;

TEST(ShellOpenRule, OnlyMailtoTelAndWebAddresses) {
    const std::pair<const char *, bool> cases[] = {
        {"https://vexmoor.com/news", true},
        {"http://example.org", true},
        {"mailto:someone@x.org", true},
        {"tel:123456", true},
        {"https://a", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"/home/player", false},
        {"ftp://host/x", false},
        {"javascript:alert(1)", false},
        {"HTTPS://x.org", false},
        {"mailto:", false},
        {" https://x.org", false},
        // After the word character, one more character that does not end a line.
        {"https://a\nb", false},
        {"https://ab\n", true},
        {"tel:1\r2", false},
        {"mailto:a_b", true},
        {"https://_x", true},
        {"https://\xC3\xA9x", false},
    };
    for (auto [target, allowed] : cases)
        EXPECT_EQ(shell_open_allowed(target), allowed) << target;
}

// The answer depends on the first characters after the scheme, so 10 MiB behind them must neither
// change it nor exhaust the matcher.
TEST(ShellOpenRule, AnAddressOfAnyLengthIsDecided) {
    const std::string tail(10 * 1024 * 1024, 'a');
    const std::pair<std::string, bool> cases[] = {
        {"https://example.invalid/" + tail, true},
        {"mailto:" + tail, true},
        {"https://" + std::string(60000, '/'), false},
        {"file:///" + tail, false},
        {"https://a\n" + tail, false},
    };
    // The message quotes 12 characters, or a failure would print megabytes.
    for (const auto &[target, allowed] : cases)
        EXPECT_EQ(shell_open_allowed(target), allowed) << target.substr(0, 12);
}

TEST(ShellOpenRule, ExternalLinks) {
    for (auto yes : {"http://x", "https://x", "mailto:a@b", "tel:1"})
        EXPECT_TRUE(is_external_link(yes)) << yes;
    for (auto no : {"vx://localhost/settings", "/settings", "file:///x", "about:blank"})
        EXPECT_FALSE(is_external_link(no)) << no;
}

TEST(UpdaterUrl, PutsTheRunningVersionInPlace) {
    EXPECT_EQ(updater_url("https://api.x/api/v2/launcher/update-check?current={{current_version}}",
                          "0.2.4"),
              "https://api.x/api/v2/launcher/update-check?current=0.2.4");
    // An address without the placeholder comes back unchanged.
    EXPECT_EQ(updater_url("https://api.x/check", "0.2.4"), "https://api.x/check");
}
