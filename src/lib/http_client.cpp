// libcurl behind the launcher's HTTP client.
#include "lib/http_client.h"

#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/net_address.h"
#include "platform/system_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace vx::http {

namespace {

// Runs a GET as a chain of single requests, called hops, because it follows redirects itself. Each
// hop checks its URL, works out the time left, borrows a pair of curl handles from the client's
// pool, sets them up and drives them to the end. Meanwhile curl's callbacks record in an Exchange
// what they see: header lines build the head and tell a redirect from a final answer, and body
// blocks reach the caller's handler only after that. hop_end then turns those flags and curl's
// code into a head, a failure or one more hop. The pool is what concurrent requests share, under
// its own mutex.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Called from the Client constructor, so it has run before that client makes a handle. Clients
// constructed at the same moment on several threads wait here for the one initialisation.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Maps only A to Z and ignores the locale, so schemes and header names compare the same
// everywhere; the bytes of multi-byte UTF-8 characters pass unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Line breaks are cut only from the back, where curl's header lines carry their CRLF. The blank
// line that closes a head thus becomes empty, which on_header_line relies on. The result points
// into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool is_loopback_host(std::string host) {
    // curl's URL parser returns an IPv6 host with its brackets, so "[::1]" is cut to "::1" before
    // the address test.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    host = lower_ascii(host);
    if (host == "localhost")
        return true;
    return platform::is_loopback_address(host);
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::expected<UrlParts, std::string> parse_url(std::string_view url) {
    CURLU *handle = curl_url();
    if (handle == nullptr)
        return std::unexpected(std::string("out of memory"));
    std::string text(url);
    CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), 0);
    UrlParts parts;
    if (rc == CURLUE_OK) {
        // curl_url_get allocates these strings and curl_free must release them. Both start as
        // null, which curl_free accepts, so a part that cannot be read just stays empty.
        char *scheme = nullptr;
        char *host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
            parts.scheme = scheme;
        if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            parts.host = host;
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    if (rc != CURLUE_OK)
        return std::unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    return parts;
}

// What one exchange (one hop) learns while curl runs it.
struct Exchange {
    const HeadHandler *on_head = nullptr;
    const BlockHandler *on_block = nullptr;
    CURL *curl = nullptr;
    ResponseHead head;
    bool has_location = false;
    bool redirect = false;
    bool head_delivered = false;
    // Both flags stand for a callback that answered 0, which curl reports as the same write error.
    // They keep apart a caller content with the head (a success) and one that broke off the body
    // (a failure).
    bool body_declined = false;
    bool stopped = false;

    // Runs at each status line, so that the headers of an interim answer such as 103 do not leak
    // into the head of the final one.
    void start_response() {
        head.content_type.reset();
        head.content_length.reset();
        has_location = false;
    }
};

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// curl calls this once per complete header line, the status line and the closing blank line
// included. Any answer other than `total` aborts the transfer, so lines of no interest still
// answer `total`.
std::size_t on_header_line(char *data, std::size_t size, std::size_t count, void *user) {
    auto &ex = *static_cast<Exchange *>(user);
    std::size_t total = size * count;
    std::string_view line(data, total);
    if (ex.head_delivered || ex.redirect)
        return total; // trailers, or the rest of a redirect
    if (line.starts_with("HTTP/")) {
        ex.start_response();
        return total;
    }
    if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return total; // an interim answer; the real one follows
        ex.head.status = status;
        // Decided only at the blank line, since Location may come after any other header. A 302
        // with a Location never reaches the head handler; a 302 without one is delivered as the
        // final answer.
        if (is_redirect_status(status) && ex.has_location) {
            ex.redirect = true;
            return total;
        }
        ex.head_delivered = true;
        if (*ex.on_head && !(*ex.on_head)(ex.head)) {
            ex.body_declined = true;
            return 0; // ends the transfer
        }
        return total;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return total;
    auto name = lower_ascii(trim(line.substr(0, colon)));
    auto value = trim(line.substr(colon + 1));
    if (name == "content-type") {
        ex.head.content_type = std::string(value);
    } else if (name == "content-length") {
        // The value counts only when all of it is a number that fits 64 bits: "1024" is taken,
        // while "12, 12" or an overflowing number leaves the field as it was. The collecting get
        // then still counts the blocks themselves.
        std::uint64_t length = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && ptr == value.data() + value.size())
            ex.head.content_length = length;
    } else if (name == "location") {
        ex.has_location = true;
    }
    return total;
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto &ex = *static_cast<Exchange *>(user);
    std::size_t total = size * count;
    // Answering `total` while dropping the bytes lets a redirect's transfer finish normally, which
    // leaves its connection usable for a later request.
    if (ex.redirect || !ex.head_delivered)
        return total; // a redirect's own body is not wanted
    if (*ex.on_block && !(*ex.on_block)(std::string_view(data, total))) {
        ex.stopped = true;
        return 0;
    }
    return total;
}

} // namespace

std::expected<void, std::string> check_url_allowed(std::string_view url, bool allow_loopback_http) {
    auto parts = parse_url(url);
    if (!parts)
        return std::unexpected(parts.error());
    auto scheme = lower_ascii(parts->scheme);
    if (scheme == "https")
        return {};
    if (scheme == "http") {
        // The option is tested before the host, so with it off even localhost is refused over
        // plain http.
        if (!allow_loopback_http)
            return std::unexpected(fmt::format("refused plain http: {}", text::path_excerpt(url)));
        if (is_loopback_host(parts->host))
            return {};
        return std::unexpected(fmt::format("refused plain http to a host that is not loopback: {}",
                                           text::excerpt(parts->host)));
    }
    return std::unexpected(fmt::format("refused scheme: {}", text::excerpt(parts->scheme)));
}

// Judges the host and not the scheme, so it adds to check_url_allowed and does not replace it.
std::expected<void, std::string> check_url_loopback(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts)
        return std::unexpected(parts.error());
    if (!is_loopback_host(parts->host))
        return std::unexpected(fmt::format("refused a host that is not loopback: {}", parts->host));
    return {};
}

bool loopback_only_build() {
#ifdef VX_TEST_BUILD
    return true;
#else
    return false;
#endif
}

// Each easy handle runs inside a multi handle of its own, so a transfer can be watched (ticks)
// while it waits; the pair is pooled together because the multi handle keeps the connections.
struct Client::HandlePool {
    struct Handles {
        CURL *easy = nullptr;
        CURLM *multi = nullptr;
    };
    std::mutex mutex;
    std::vector<Handles> idle;

    // Accepts a half-made pair, because acquire comes here when only one of the two handles could
    // be created.
    static void cleanup(Handles h) {
        if (h.multi != nullptr)
            curl_multi_cleanup(h.multi);
        if (h.easy != nullptr)
            curl_easy_cleanup(h.easy);
    }
    ~HandlePool() {
        for (auto h : idle)
            cleanup(h);
    }
    // Takes the pair released last, whose connections are the likeliest to be still open. The
    // reset clears the previous request's options, among them pointers to an Exchange that is
    // gone, but keeps connections. When none is idle a new pair is made, so the pool grows to the
    // largest number of requests run at once.
    std::optional<Handles> acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Handles h = idle.back();
                idle.pop_back();
                curl_easy_reset(h.easy);
                return h;
            }
        }
        Handles h{curl_easy_init(), curl_multi_init()};
        if (h.easy == nullptr || h.multi == nullptr) {
            cleanup(h);
            return std::nullopt;
        }
        return h;
    }
    void release(Handles h) {
        std::lock_guard lock(mutex);
        idle.push_back(h);
    }
};

namespace {

// How long one wait for network activity lasts at most, and so the spacing of ticks.
constexpr int kTickMilliseconds = 100;

// Runs the easy handle's transfer inside its multi handle, calling `on_tick` between waits. The
// handle is taken out of the multi handle on every way out, an exception from `on_tick` included.
struct TransferResult {
    CURLcode code = CURLE_OK;
    bool ticked_out = false;
};

TransferResult run_transfer(CURL *easy, CURLM *multi, const TickHandler &on_tick) {
    struct Attached {
        CURL *easy;
        CURLM *multi;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    };
    TransferResult result;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    Attached attached{easy, multi};
    // curl_multi_perform does what it can without blocking, and the poll below sleeps until there
    // is activity or the tick time is up. The tick is asked only while the transfer is still
    // running, so a finished one cannot be turned into a stopped one.
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result.code = CURLE_FAILED_INIT;
            return result;
        }
        if (running == 0) {
            int left = 0;
            // The transfer's own result arrives only as a message in the multi handle; without
            // reading it, a failed transfer would pass as CURLE_OK.
            while (CURLMsg *message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result.code = message->data.result;
            return result;
        }
        if (on_tick && !on_tick()) {
            result.ticked_out = true;
            return result;
        }
        if (curl_multi_poll(multi, nullptr, 0, kTickMilliseconds, nullptr) != CURLM_OK) {
            result.code = CURLE_FAILED_INIT;
            return result;
        }
    }
}

// Whether the options allow a request to `url` (each hop of the redirects is asked again).
std::expected<void, Failure> check_hop_url(const ClientOptions &options, const std::string &url) {
    if (auto allowed = check_url_allowed(url, options.allow_loopback_http); !allowed)
        return std::unexpected(Failure{FailureStage::Request, allowed.error()});
    // check_url_allowed lets https through to any host, so a test build needs this second check.
    if (loopback_only_build())
        if (auto loopback = check_url_loopback(url); !loopback)
            return std::unexpected(Failure{FailureStage::Request, loopback.error()});
    return {};
}

using Clock = std::chrono::steady_clock;

// The milliseconds left before the deadline (0 for none), or the failure of one that has passed.
std::expected<long, Failure> time_left(const std::optional<Clock::time_point> &deadline) {
    if (!deadline)
        return 0;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // The cast drops fractions, so 0.7 ms left counts as 0 and fails here. Passing that 0 on would
    // mean the opposite, since both set_request_options and curl read 0 as no limit.
    if (left <= 0)
        return std::unexpected(Failure{FailureStage::Request, "operation timed out", true});
    return static_cast<long>(left);
}

// Sets up the easy handle for one request; answers the list of extra headers it now uses.
curl_slist *set_request_options(CURL *curl, const ClientOptions &options, const std::string &url,
                                long timeout_ms, Exchange &ex, char *error_text) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    // Keeps curl from using signals for its timeouts, which is required when several threads run
    // transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects stay with Client::get, so that check_hop_url sees each target before a connection
    // to it is made. CURLINFO_REDIRECT_URL in run_hop also depends on curl not following them.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    if (timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    if (options.connect_timeout)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connect_timeout->count()));
    if (options.low_speed) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed->bytes_per_second);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options.low_speed->window.count()));
    }
    // A proxy from the environment would be a host that is not loopback.
    curl_easy_setopt(curl, CURLOPT_PROXY, loopback_only_build() ? "" : nullptr);
    // curl keeps a pointer to this list, not a copy, so the list must live until the transfer has
    // ended; run_hop's Settings frees it.
    curl_slist *headers = nullptr;
    for (const auto &header : options.headers)
        headers = curl_slist_append(headers, header.c_str());
    if (headers != nullptr)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    return headers;
}

// What one request (one hop of the redirects) came to.
struct HopOutcome {
    TransferResult transfer;
    std::string next;  // where a redirect leads
    std::string error; // the description of a failed transfer
};

// Runs one request on the handles. Its own settings are taken back on every way out, an
// exception from a handler included, before the handles go back to the pool.
HopOutcome run_hop(CURL *curl, CURLM *multi, const ClientOptions &options, const std::string &url,
                   long timeout_ms, Exchange &ex, const TickHandler &on_tick) {
    // Declared before `settings`, so it still exists when that destructor detaches it. Otherwise
    // the pooled handle would keep a pointer into a stack frame that has ended.
    char error_text[CURL_ERROR_SIZE] = {};
    struct Settings {
        CURL *curl;
        curl_slist *headers;
        ~Settings() {
            curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
            curl_slist_free_all(headers);
        }
    } settings{curl, set_request_options(curl, options, url, timeout_ms, ex, error_text)};

    HopOutcome hop;
    hop.transfer = run_transfer(curl, multi, on_tick);
    if (ex.redirect) {
        char *location = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr)
            hop.next = location;
    }
    if (hop.transfer.code != CURLE_OK)
        hop.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(hop.transfer.code);
    return hop;
}

// How a hop ends the request: with its head or a failure; none for a redirect to follow.
std::optional<std::expected<ResponseHead, Failure>> hop_end(const Exchange &ex,
                                                            const HopOutcome &hop) {
    // The handlers' flags come before curl's code, because a declined body also ends with a write
    // error and would otherwise be reported as a failure.
    if (ex.body_declined)
        return ex.head;
    if (ex.stopped || hop.transfer.ticked_out)
        return std::unexpected(
            Failure{ex.head_delivered ? FailureStage::Body : FailureStage::Request,
                    "stopped by the receiver", false, true});
    if (hop.transfer.code != CURLE_OK) {
        bool timed_out = hop.transfer.code == CURLE_OPERATION_TIMEDOUT;
        auto stage = ex.head_delivered ? FailureStage::Body : FailureStage::Request;
        return std::unexpected(Failure{stage, hop.error, timed_out});
    }
    // Comes after the code test, so a redirect whose own transfer failed is reported and not
    // followed.
    if (ex.redirect) {
        if (hop.next.empty())
            return std::unexpected(
                Failure{FailureStage::Request, "redirect without a usable location"});
        return std::nullopt;
    }
    if (!ex.head_delivered)
        return std::unexpected(Failure{FailureStage::Request, "no answer"});
    return ex.head;
}

} // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), pool_(std::make_unique<HandlePool>()) {
    global_init();
}

Client::~Client() = default;

std::expected<ResponseHead, Failure> Client::get(std::string_view url, const HeadHandler &on_head,
                                                 const BlockHandler &on_block,
                                                 const TickHandler &on_tick) const {
    // Fixed once, before the first hop, so the hops share one limit: with 30 s in all and 12 s
    // spent on a redirect, the next request gets 18 s.
    std::optional<Clock::time_point> deadline;
    if (options_.timeout)
        deadline = Clock::now() + *options_.timeout;
    std::string current(url);

    // The first request is not a redirect, so a limit of 10 allows 11 requests; if the last of
    // them redirects too, the loop ends in "too many redirects".
    for (int hop = 0; hop <= options_.max_redirects; ++hop) {
        if (auto allowed = check_hop_url(options_, current); !allowed)
            return std::unexpected(allowed.error());
        auto timeout_ms = time_left(deadline);
        if (!timeout_ms)
            return std::unexpected(timeout_ms.error());
        auto handles = pool_->acquire();
        if (!handles)
            return std::unexpected(Failure{FailureStage::Request, "cannot create an HTTP handle"});
        // Returns the pair at the end of every turn, also when a handler throws, so the next hop
        // can pick up the same handles and their connections.
        struct Release {
            HandlePool &pool;
            HandlePool::Handles handles;
            ~Release() { pool.release(handles); }
        } release{*pool_, *handles};

        Exchange ex;
        ex.on_head = &on_head;
        ex.on_block = &on_block;
        ex.curl = handles->easy;
        auto outcome =
            run_hop(handles->easy, handles->multi, options_, current, *timeout_ms, ex, on_tick);
        ex.head.url = current;
        if (auto end = hop_end(ex, outcome))
            return std::move(*end);
        current = std::move(outcome.next);
    }
    return std::unexpected(Failure{FailureStage::Request, "too many redirects"});
}

std::expected<Response, Failure> Client::get(std::string_view url,
                                             std::uint64_t max_body_bytes) const {
    Response response;
    bool too_large = false;
    auto head = get(
        url,
        [&](const ResponseHead &h) {
            // Refusing here makes the streaming get end as a success with only a head, which is
            // why `too_large` is tested before `head` below.
            too_large = h.content_length && *h.content_length > max_body_bytes;
            return !too_large;
        },
        [&](std::string_view block) {
            // The body never grows past the limit, so the subtraction cannot wrap. With a limit of
            // 100 and 80 bytes held, a block of 20 is appended and one of 30 ends the exchange.
            too_large = block.size() > max_body_bytes - response.body.size();
            if (!too_large)
                response.body.append(block);
            return !too_large;
        });
    if (too_large)
        return std::unexpected(Failure{
            FailureStage::Body, fmt::format("the body is larger than {} bytes", max_body_bytes),
            false, true, true});
    if (!head)
        return std::unexpected(head.error());
    response.head = std::move(*head);
    return response;
}

namespace {

// Walks the parameters after the first semicolon, and the first one named charset wins:
// `text/html; Charset="UTF-8"` gives "utf-8". An empty result means that none was named.
std::string charset_of(const std::optional<std::string> &content_type) {
    if (!content_type)
        return {};
    std::string_view rest = *content_type;
    auto semi = rest.find(';');
    while (semi != std::string_view::npos) {
        rest.remove_prefix(semi + 1);
        semi = rest.find(';');
        auto param = trim(rest.substr(0, semi));
        auto eq = param.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (lower_ascii(trim(param.substr(0, eq))) != "charset")
            continue;
        auto value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return lower_ascii(value);
    }
    return {};
}

} // namespace

std::string decode_text(std::string_view body, const std::optional<std::string> &content_type) {
    // A byte-order mark outranks the content type and is cut off before decoding. UTF-16 text that
    // cannot be converted gives an empty string.
    if (body.starts_with("\xEF\xBB\xBF"))
        return utf8::lossy(body.substr(3));
    if (body.starts_with("\xFE\xFF"))
        return platform::convert_to_utf8(body.substr(2), "UTF-16BE").value_or(std::string());
    if (body.starts_with("\xFF\xFE"))
        return platform::convert_to_utf8(body.substr(2), "UTF-16LE").value_or(std::string());
    auto charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return utf8::lossy(body);
    // A failed conversion falls through to reading the bytes as UTF-8, so a wrong charset name
    // still yields text.
    if (auto converted = platform::convert_to_utf8(body, charset))
        return utf8::lossy(*converted);
    return utf8::lossy(body);
}

} // namespace vx::http
