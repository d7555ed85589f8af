// Cross-origin allow-list patterns and the run-time endpoints of test builds.
#include "framework/remote_access.h"

#include "framework/csp.h"

#include <gtest/gtest.h>

#include <map>

using namespace vx::framework;

TEST(RemoteAccess, AllowlistPatternsCarryNoPort) {
    EXPECT_EQ(cors_allowlist_pattern("https://api.example.com"), "https://api.example.com/*");
    EXPECT_EQ(cors_allowlist_pattern("https://127.0.0.1:8443"), "https://127.0.0.1/*");
    EXPECT_EQ(cors_allowlist_pattern("https://*.example.com"), "https://*.example.com/*");
    EXPECT_EQ(cors_allowlist_pattern("https://[::1]:9000"), "https://[::1]/*");
}

TEST(RemoteAccess, OnlyLoopbackHttpsAddressesAreTaken) {
    // The origin keeps the port and loses the path. Any 127.x.x.x address counts as loopback, and
    // 65535 is the highest port taken.
    const std::map<std::string, std::string> good = {
        {"https://127.0.0.1:8443/api/v2", "https://127.0.0.1:8443"},
        {"https://localhost/api/v2/", "https://localhost"},
        {"https://[::1]:1", "https://[::1]:1"},
        {"https://127.1.2.3:65535", "https://127.1.2.3:65535"},
    };
    for (const auto &[address, origin] : good)
        EXPECT_EQ(loopback_https_origin(address).value_or("refused"), origin) << address;
    for (const char *bad :
         {"http://127.0.0.1:8443/api/v2", "https://api.example.com/api/v2",
          "https://127.0.0.1.evil.test/", "https://127.0.0.1:0/", "https://127.0.0.1:70000/",
          "https://127.0.0.1:80x/", "https://127.0.0.256/", "https://127.0.0.1/api?x=1",
          "https://127.0.0.1/a\"b", "https://127.0.0.1/a b", "https://127.0.0.1/a;b",
          "https://user@127.0.0.1/"})
        EXPECT_FALSE(loopback_https_origin(bad)) << bad;
}

TEST(RemoteAccess, TestEndpointsReachPolicyAllowlistFeedAndScript) {
    std::map<std::string, std::string> env = {
        {"VX_TEST_API_BASE", "https://127.0.0.1:4321/api/v2/"},
        {"VX_TEST_CA_CERT", "/tmp/cert.pem"},
    };
    // The map is captured by reference, so the variable added further down is seen by the second
    // read.
    auto get = [&](const char *name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    auto endpoints = read_test_endpoints(get);
    ASSERT_TRUE(endpoints) << endpoints.error();
    // The closing slash is dropped, so a path such as /launcher/update-check can be appended
    // without doubling it.
    EXPECT_EQ(endpoints->api_base, "https://127.0.0.1:4321/api/v2");
    EXPECT_EQ(endpoints->ca_cert, "/tmp/cert.pem");
    EXPECT_FALSE(endpoints->update_host);

    Context c;
    c.policy = "default-src 'self'; connect-src 'self' https://api.example.com";
    c.remote_origins = {"https://api.example.com"};
    c.updater.endpoints = {
        "https://api.example.com/api/v2/launcher/update-check?current={{current_version}}"};
    apply_test_endpoints(c, *endpoints);
    // The policy receives the origin without its path, after the sources already in connect-src.
    EXPECT_EQ(
        c.policy,
        "default-src 'self'; connect-src 'self' https://api.example.com https://127.0.0.1:4321");
    EXPECT_EQ(c.remote_origins,
              (std::vector<std::string>{"https://api.example.com", "https://127.0.0.1:4321"}));
    // Only the part up to /api/v2 is exchanged; the rest of the feed address and its version
    // placeholder stay.
    EXPECT_EQ(
        c.updater.endpoints,
        (std::vector<std::string>{
            "https://127.0.0.1:4321/api/v2/launcher/update-check?current={{current_version}}"}));
    // The script acts only in the top window of the given origin. It carries the API base but not
    // the certificate path, and defines a property that page code can neither replace nor change.
    EXPECT_EQ(test_config_script(*endpoints, "vx://localhost"),
              "if (window === window.top && location.origin === \"vx://localhost\") "
              "Object.defineProperty(window, \"__VX_TEST_CONFIG__\", { value: "
              "Object.freeze({\"apiBase\":\"https://127.0.0.1:4321/api/v2\"}), enumerable: false, "
              "configurable: false, writable: false });");

    env["VX_TEST_UPDATE_HOST"] = "https://example.com";
    auto refused = read_test_endpoints(get);
    ASSERT_FALSE(refused);
    // One bad variable fails the whole read, although the API base beside it is still valid, and
    // the error names that variable.
    EXPECT_EQ(refused.error(),
              "VX_TEST_UPDATE_HOST: the host must be a loopback address: https://example.com");

    Context untouched;
    untouched.policy = "default-src 'self'";
    apply_test_endpoints(untouched, TestEndpoints{});
    EXPECT_EQ(untouched.policy, "default-src 'self'");
}
