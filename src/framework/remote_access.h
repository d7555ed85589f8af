// What the page may reach beyond its own origin: the web view's cross-origin allow-list patterns,
// and the run-time addresses that test builds take from the environment (a fake API server on a
// loopback port). Release builds never read those variables.
#pragma once

#include "framework/context.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::framework {

// "https://host[:port]" or "https://*.domain" as a WebKit allow-list pattern "https://host/*".
// The patterns carry no port: one with a port never matches.
std::string cors_allowlist_pattern(std::string_view origin);

struct TestEndpoints {
    std::optional<std::string> api_base;    // VX_TEST_API_BASE, e.g. https://127.0.0.1:PORT/api/v2
    std::optional<std::string> update_host; // VX_TEST_UPDATE_HOST, e.g. https://127.0.0.1:PORT
    std::optional<std::string> ca_cert;     // VX_TEST_CA_CERT: a PEM certificate for 127.0.0.1

    bool empty() const { return !api_base && !update_host && !ca_cert; }
    // The origins of the addresses given, without repeats.
    std::vector<std::string> origins() const;
};

// Checks an address for a test endpoint: https, a loopback host (127.x.x.x, localhost, [::1]), an
// optional port, an optional path of plain characters, nothing else. Answers its origin.
std::expected<std::string, std::string> loopback_https_origin(std::string_view address);

using EnvReader = std::function<std::optional<std::string>(const char *name)>;
// Reads the three variables; a malformed value is an error that names the variable.
std::expected<TestEndpoints, std::string> read_test_endpoints(const EnvReader &get);

// The endpoints' origins join the policy's connect-src and the remote origins; the update feed
// is asked at the test API base.
void apply_test_endpoints(Context &context, const TestEndpoints &endpoints);

// The script that hands the page its run-time configuration before the page's own scripts run:
// `window.__VX_TEST_CONFIG__ = { apiBase, updateHost }` (only the fields given), defined only
// when the document's origin is `local_origin`.
std::string test_config_script(const TestEndpoints &endpoints, std::string_view local_origin);

} // namespace vx::framework
