// A small HTTP client over libcurl for the update server, downloads and the self-update: GET
// requests with the launcher's user agent, one time limit over the whole exchange, redirects
// followed by hand so that every hop is checked, and bodies either collected or handed over block
// by block as they arrive (the receiver may stop at any block). Only https may be fetched, and
// plain http only from a loopback address; TLS certificates are always verified. A body collected
// in memory has a limit its caller names. Test builds ask no host but loopback ones, whoever asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::http {

// The user agent of every request the launcher makes to its own servers.
inline constexpr std::string_view kLauncherUserAgent = "VexmoorLauncher/1.0";

struct ClientOptions {
    std::string user_agent;
    // Limit on the whole exchange: connecting, every redirect, the head and the whole body.
    std::optional<std::chrono::milliseconds> timeout;
    // Limit on establishing each connection.
    std::optional<std::chrono::milliseconds> connect_timeout = std::nullopt;
    // An exchange slower than `bytes_per_second` for a whole `window` is ended as timed out.
    struct LowSpeed {
        long bytes_per_second = 0;
        std::chrono::seconds window{0};
    };
    std::optional<LowSpeed> low_speed = std::nullopt;
    int max_redirects = 10;
    // Extra request headers, each "Name: value".
    std::vector<std::string> headers = {};
    // Whether plain http to a loopback host is allowed; https is always required otherwise.
    bool allow_loopback_http = true;
};

struct ResponseHead {
    long status = 0;
    std::optional<std::string> content_type; // the header's value exactly as received
    std::optional<std::uint64_t> content_length;
    std::string url; // the address that answered, after redirects
};

struct Response {
    ResponseHead head;
    std::string body;
};

enum class FailureStage {
    Request, // no usable answer: refused address, no connection, TLS, time limit before the head
    Body,    // the head arrived but the body could not be read to its end
};

struct Failure {
    FailureStage stage = FailureStage::Request;
    std::string message;
    bool timed_out = false;
    bool stopped = false;   // a handler asked to stop
    bool too_large = false; // a collected body announced or passed its limit
};

// Called once with the head of the final answer; false means the body is not wanted and the
// exchange ends there (successfully).
using HeadHandler = std::function<bool(const ResponseHead &)>;
// Called for each block of the body in order; false stops the exchange (a Body failure with
// `stopped` set).
using BlockHandler = std::function<bool(std::string_view block)>;

// Called about every 100 ms while an exchange runs, whether or not bytes arrive (and after every
// burst of them); false stops the exchange (a failure with `stopped` set). It lets a receiver end
// a transfer that has gone silent.
using TickHandler = std::function<bool()>;

// Whether an address may be fetched: https to any host, http only to a loopback host
// (127.0.0.0/8, ::1, localhost) and only when `allow_loopback_http`. The error says why not.
std::expected<void, std::string> check_url_allowed(std::string_view url,
                                                   bool allow_loopback_http = true);

// Whether an address names a loopback host (127.0.0.0/8, ::1, localhost). The error says why not.
std::expected<void, std::string> check_url_loopback(std::string_view url);

// Whether this build refuses every host that is not loopback, in every client, before any lookup
// or connection (test builds: no test may reach past the machine). Proxies from the environment
// are then ignored too.
bool loopback_only_build();

class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const ClientOptions &options() const { return options_; }

    // A GET whose body is handed over block by block. Thread-safe; connections are reused.
    std::expected<ResponseHead, Failure> get(std::string_view url, const HeadHandler &on_head,
                                             const BlockHandler &on_block,
                                             const TickHandler &on_tick = {}) const;
    // A GET whose whole body is collected, whatever the status. A body announced (Content-Length)
    // or received beyond `max_body_bytes` ends the exchange as it arrives: a Body failure with
    // `too_large` set and the message "the body is larger than {} bytes".
    std::expected<Response, Failure> get(std::string_view url, std::uint64_t max_body_bytes) const;

private:
    struct HandlePool;
    ClientOptions options_;
    std::unique_ptr<HandlePool> pool_;
};

// A body as text: decoded by its byte-order mark, else by the charset the content type names
// (UTF-8 when it names none or one that is unknown), malformed sequences replaced by U+FFFD.
std::string decode_text(std::string_view body, const std::optional<std::string> &content_type);

// "404 Not Found": the number, a blank and the standard reason phrase ("<unknown status code>"
// when the number has none).
std::string status_text(long status);

} // namespace vx::http
