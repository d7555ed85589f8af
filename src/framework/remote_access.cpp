// Allow-list patterns and the test builds' run-time endpoints.
#include "framework/remote_access.h"

#include "framework/csp.h"
#include "lib/json.h"
#include "lib/text.h"

#include <algorithm>
#include <charconv>

namespace vx::framework {

namespace {

// Takes endpoint addresses from environment variables and works them into the application context
// and a page script. read_test_endpoints accepts only what loopback_https_origin passes;
// apply_test_endpoints then adds the origins to the content policy and the remote origins and
// redirects the update check, while test_config_script gives the same addresses to the page. Those
// later steps rely on addresses that were accepted in the first. cors_allowlist_pattern stands
// apart and reduces an origin to a pattern without its port.
bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::size_t start = 0;
    // The bound includes host.size() so that a trailing dot yields an empty last part, which is
    // refused. Short forms fail the final count: 127.1 has two parts, not four.
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        auto part = host.substr(start, end - start);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || ec != std::errc() ||
            ptr != part.data() + part.size() || value > 255)
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// An empty path passes. Leaving out "?" and "#" matters because apply_test_endpoints appends a
// path and query to the address, which would otherwise land inside an existing query or fragment.
bool plain_path(std::string_view path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    });
}

void add_unique(std::vector<std::string> &list, const std::string &value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

std::string cors_allowlist_pattern(std::string_view origin) {
    constexpr std::string_view kScheme = "://";
    auto scheme_end = origin.find(kScheme);
    if (scheme_end == std::string_view::npos)
        return std::string(origin);
    auto rest = origin.substr(scheme_end + kScheme.size());
    rest = rest.substr(0, rest.find('/'));
    // In a bracketed IPv6 host the colons before "]" belong to the address, so the search for the
    // port starts at the bracket.
    std::size_t port_colon =
        rest.starts_with('[') ? rest.find(':', rest.find(']')) : rest.find(':');
    auto host = rest.substr(0, port_colon);
    return std::string(origin.substr(0, scheme_end + kScheme.size())) + std::string(host) + "/*";
}

std::vector<std::string> TestEndpoints::origins() const {
    std::vector<std::string> out;
    for (const auto &address : {api_base, update_host})
        if (address)
            if (auto origin = loopback_https_origin(*address))
                add_unique(out, *origin);
    return out;
}

std::expected<std::string, std::string> loopback_https_origin(std::string_view address) {
    constexpr std::string_view kHttps = "https://";
    if (!address.starts_with(kHttps))
        return std::unexpected(std::string("not an https address"));
    auto rest = address.substr(kHttps.size());
    auto path_start = rest.find('/');
    auto authority = rest.substr(0, path_start);
    auto path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    // An unclosed bracket gives npos + 1, which is 0, and a missing port gives npos. Both make the
    // whole authority the host below, and the loopback test then judges it.
    std::size_t host_end =
        authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
    if (host_end == 0 || host_end == std::string_view::npos)
        host_end = authority.size();
    auto host = authority.substr(0, host_end);
    auto port = authority.substr(host_end);
    if (!is_loopback_host(host))
        return std::unexpected(std::string("the host must be a loopback address"));
    if (!port.empty()) {
        unsigned value = 0;
        // port still carries its colon here. A lone ":" leaves no digits and is refused, as is
        // text after "]" that does not start with a colon.
        auto digits = port.substr(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (port[0] != ':' || digits.empty() || digits.size() > 5 || ec != std::errc() ||
            ptr != digits.data() + digits.size() || value == 0 || value > 65535)
            return std::unexpected(std::string("invalid port"));
    }
    if (!plain_path(path))
        return std::unexpected(std::string("the path may hold only letters, digits and -._~/"));
    return std::string(kHttps) + std::string(authority);
}

std::expected<TestEndpoints, std::string> read_test_endpoints(const EnvReader &get) {
    TestEndpoints out;
    for (auto [name, field] : {std::pair{"VX_TEST_API_BASE", &out.api_base},
                               std::pair{"VX_TEST_UPDATE_HOST", &out.update_host}}) {
        auto value = get(name);
        // An unset variable leaves its field empty, while one that is set but unacceptable fails
        // the whole read, with the variable's name in the error.
        if (!value)
            continue;
        if (auto ok = loopback_https_origin(*value); !ok)
            return std::unexpected(std::string(name) + ": " + ok.error() + ": " +
                                   text::excerpt(*value));
        std::string address = *value;
        // Trailing slashes go so that appending "/launcher/..." does not produce a double slash.
        while (address.size() > 1 && address.back() == '/')
            address.pop_back();
        *field = std::move(address);
    }
    if (auto cert = get("VX_TEST_CA_CERT"); cert && !cert->empty())
        out.ca_cert = *cert;
    return out;
}

void apply_test_endpoints(Context &context, const TestEndpoints &endpoints) {
    auto origins = endpoints.origins();
    if (!origins.empty()) {
        auto policy = parse_policy(context.policy);
        auto it = std::find_if(policy.begin(), policy.end(),
                               [](const PolicyDirective &d) { return d.name == "connect-src"; });
        if (it == policy.end()) {
            // Without connect-src, browsers fall back to default-src. Adding the directive ends
            // that fallback, so it starts with 'self' to keep the page's own origin reachable.
            policy.push_back({"connect-src", {"'self'"}});
            // push_back may move the elements, so the iterator is taken anew.
            it = std::prev(policy.end());
        }
        for (const auto &origin : origins) {
            add_unique(it->sources, origin);
            add_unique(context.remote_origins, origin);
        }
        context.policy = format_policy(policy);
    }
    if (endpoints.api_base)
        context.updater.endpoints = {*endpoints.api_base +
                                     "/launcher/update-check?current={{current_version}}"};
}

std::string test_config_script(const TestEndpoints &endpoints, std::string_view local_origin) {
    Json config = Json::object();
    if (endpoints.api_base)
        config["apiBase"] = *endpoints.api_base;
    if (endpoints.update_host)
        config["updateHost"] = *endpoints.update_host;
    // The script acts only in the top frame and on the local origin, so embedded or foreign pages
    // do not get the property. Values go in as JSON, which quotes them for the script, and the
    // frozen object in a non-writable property cannot be altered by later scripts.
    return "if (window === window.top && location.origin === " +
           to_compact(Json(std::string(local_origin))) +
           ") Object.defineProperty(window, \"__VX_TEST_CONFIG__\", { value: Object.freeze(" +
           to_compact(config) + "), enumerable: false, configurable: false, writable: false });";
}

} // namespace vx::framework
