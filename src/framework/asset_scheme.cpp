// Serving embedded assets, whole or one byte range (media elements ask for ranges). Decompressed
// bytes are kept after the first request of each asset.
#include "framework/asset_scheme.h"

#include "framework/byte_range.h"
#include "framework/csp.h"
#include "framework/guard.h"
#include "lib/logging.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <map>
#include <memory>

namespace vx::framework {

namespace {

// Answers page requests for the custom scheme from the embedded asset table. Registration
// allocates one state object with the context pointer, the precomputed document policy and the
// cache of plain bytes; WebKit passes it to the callback and deletes it through the destroy
// function. A request is resolved to an asset, decompressed on first use, cut to the requested
// range and finished with its own headers. The cache owns one reference per entry, dropped in the
// destructor, and is used without a lock, so requests have to arrive on one thread.
struct SchemeState {
    const Context *context;
    std::string document_policy;
    std::map<std::string, GBytes *, std::less<>> cache;

    ~SchemeState() {
        for (auto &[path, bytes] : cache)
            g_bytes_unref(bytes);
    }
};

// Ends the request as a failed load rather than a response with a status; the 404 is just the code
// inside the GError. Finishing does not take the error over, so it is freed here.
void fail(WebKitURISchemeRequest *request, const std::string &text) {
    GError *error = g_error_new_literal(g_quark_from_static_string("vx-assets"), 404, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest *request, gpointer data) {
    auto *state = static_cast<SchemeState *>(data);
    const char *raw_path = webkit_uri_scheme_request_get_path(request);
    // A null or empty path becomes "/", which has no file name of its own and normally ends at the
    // start page through the last fallback of resolve_asset.
    std::string path = raw_path && *raw_path ? raw_path : "/";
    auto resolved = resolve_asset(state->context->assets, path);
    auto logger = log::get("vx_framework::assets");
    if (!resolved) {
        logger->error("asset not found: {}", path);
        fail(request, "asset not found: " + path);
        return;
    }
    const EmbeddedAsset &asset = *resolved->asset;
    if (resolved->step > 0)
        logger->debug("asset {} not found, serving {} instead", path, asset.path);

    // The key is the path of the asset found, not the one requested, so all client-side routes
    // that fall back to "/index.html" share one entry.
    auto it = state->cache.find(asset.path);
    if (it == state->cache.end()) {
        auto plain = decompress_asset(asset);
        if (!plain) {
            logger->error("{}", plain.error());
            fail(request, plain.error());
            return;
        }
        // g_bytes_new copies the data, so `plain` may go out of scope; the new reference passes to
        // the cache.
        GBytes *bytes = g_bytes_new(plain->data(), plain->size());
        it = state->cache.emplace(std::string(asset.path), bytes).first;
    }
    GBytes *whole = it->second;
    auto size = static_cast<std::uint64_t>(g_bytes_get_size(whole));
    RangeRequest range = WholeBody{};
    if (SoupMessageHeaders *request_headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char *header = soup_message_headers_get_one(request_headers, "Range"))
            range = parse_range_header(header, size);

    // Taken from the asset found: a request for "/settings" answered by "/index.html" is typed
    // text/html and so gets the policy too.
    auto type = std::string(content_type_for(asset.path));
    // These headers replace all others, so the content type goes in again.
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    // An exact comparison: if the type table ever gave "text/html; charset=utf-8", documents would
    // lose their policy without an error.
    if (type == "text/html")
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    state->document_policy.c_str());

    GBytes *body = nullptr;
    int status = 200;
    const char *reason = "OK";
    if (const auto *part = std::get_if<ByteRange>(&range)) {
        status = 206;
        reason = "Partial Content";
        // `last` is inclusive, hence the + 1: 0 to 99 is 100 bytes. The slice shares the cached
        // memory and holds a reference to it instead of copying.
        body = g_bytes_new_from_bytes(whole, part->first, part->last - part->first + 1);
        auto content_range = fmt::format("bytes {}-{}/{}", part->first, part->last, size);
        soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    } else if (std::holds_alternative<Unsatisfiable>(range)) {
        status = 416;
        reason = "Range Not Satisfiable";
        body = g_bytes_new(nullptr, 0);
        auto content_range = fmt::format("bytes */{}", size);
        soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    } else {
        // The extra reference balances the unref at the end, which runs for all three kinds of
        // body; without it the cache's own reference would be lost.
        body = g_bytes_ref(whole);
    }
    GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, status, reason);
    // The response takes ownership of the headers, so they are not released below as the other
    // objects are.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// An exception must not unwind through WebKit's C code. The lambda yields true only when serve
// returns normally; otherwise the request is failed here, because an unfinished one would leave
// the page waiting.
void serve_guarded(WebKitURISchemeRequest *request, gpointer data) {
    bool served = guarded("the asset scheme", [&] {
        serve(request, data);
        return true;
    });
    if (!served)
        fail(request, "the asset could not be served");
}

} // namespace

void register_asset_scheme(WebKitWebContext *web_context, const Context &context) {
    auto *state = new SchemeState{&context, {}, {}};
    // Computed once, as the policy depends on the context alone and is the same for every
    // document.
    state->document_policy =
        extend_policy(context.policy, context.assets.global_script_hashes, {}, {});
    webkit_web_context_register_uri_scheme(
        web_context, kAssetScheme, serve_guarded, state,
        [](gpointer data) { delete static_cast<SchemeState *>(data); });
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
}

} // namespace vx::framework
