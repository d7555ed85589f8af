// A loopback stand-in for the update server: cpp-httplib on 127.0.0.1 at an ephemeral port,
// serving channel manifests and files and failing on purpose when a test scripts it (a status for
// the first k requests, short or wrong bodies, bodies streamed piece by piece behind a gate the
// test opens, endless bodies, delays past a time limit, answers held silent, redirects,
// text/html), with a log of every request.
// Thread-safe; tests change routes while the server runs.
#pragma once

#include "lib/json.h"
#include "tests/support/eventually.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace vx::testing {

// Lets a streamed body go on one piece at a time. The server waits for a permit before each
// piece; the test hands out permits and can wait until the server stands at the gate.
class Gate {
public:
    void open(std::size_t pieces = 1);
    void open_all();
    // Server side: waits for a permit; false when the gate was closed for good (server stopping).
    bool pass();
    // Test side: waits until `pieces` pieces have passed in all and the server waits for more.
    bool wait_until_waiting(std::size_t pieces, std::chrono::milliseconds timeout = kWaitLimit);
    void shut(); // releases every waiter for good

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t permits_ = 0;
    std::size_t passed_ = 0;
    bool all_ = false;
    bool shut_ = false;
    bool waiting_ = false;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};   // silence before the head
    std::optional<std::size_t> cut_after; // send this many body bytes, then drop the connection
    std::size_t piece_size = 0;           // stream the body in pieces of this size
    std::shared_ptr<Gate> gate;           // each piece waits for the gate
    bool held_silent = false;             // no head and no byte until the server stops
    bool chunked = false;                 // chunked transfer: no Content-Length
    bool without_end = false;             // see endless()
    std::optional<std::uint64_t> announced_length; // an endless body's Content-Length

    static Reply ok(std::string body, std::string content_type = "application/octet-stream");
    static Reply json(const Json &value);
    static Reply status_only(int status);
    static Reply redirect(std::string location, int status = 302);
    // Accepts the request and holds it without a word (a stalled server). A body that falls
    // silent part way is a streamed reply whose gate stays shut.
    static Reply silent();
    // A body that never ends: the same bytes over and over, as fast as the client takes them,
    // until it leaves or the server stops. With `announced_length` it comes with that
    // Content-Length (the server goes on regardless of it), else chunked. A client that never
    // stops reading is cut off after kEndlessSafetyBytes (or `cut_after`, when set), so that a
    // test of a broken client ends. The bytes it sends are counted (UpdateServer::bytes_sent).
    static Reply endless(std::optional<std::uint64_t> announced_length = std::nullopt,
                         std::string content_type = "application/json");
};

inline constexpr std::uint64_t kEndlessSafetyBytes = 1ull << 30;

struct LoggedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::multimap<std::string, std::string> params = {}; // the query's parameters
    std::string header(const std::string &name) const;
};

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer &) = delete;
    UpdateServer &operator=(const UpdateServer &) = delete;

    int port() const { return port_; }
    std::string origin() const;   // "http://127.0.0.1:{port}"
    std::string base_url() const; // origin + "/updater", what UPDATER_API_URL is set to
    std::string url(std::string_view path) const; // origin + path

    // The standing answer for a path (every request without a scripted answer).
    void on(const std::string &path, Reply reply);
    // The next `times` requests of a path get this answer, before later scripts and the standing
    // one.
    void on_next(const std::string &path, int times, Reply reply);
    // A channel manifest under /updater, e.g. set_manifest("/manifest-tc.json", {...}).
    void set_manifest(std::string_view file_name, const Json &manifest);
    void remove(const std::string &path);

    std::vector<LoggedRequest> requests() const;
    std::size_t request_count(std::string_view path) const;
    void clear_requests();
    // The body bytes endless replies of a path have handed to their connections so far.
    std::uint64_t bytes_sent(std::string_view path) const;

private:
    struct Route {
        std::deque<Reply> scripted;
        std::optional<Reply> standing;
    };
    std::optional<Reply> next_reply(const std::string &path);
    bool wait_delay(std::chrono::milliseconds delay);
    void serve_endless(const Reply &reply, const std::string &path, httplib::Response &res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stop_changed_;
    bool stopping_ = false;
    std::map<std::string, Route> routes_;
    std::vector<std::shared_ptr<Gate>> gates_;
    std::vector<LoggedRequest> log_;
    std::map<std::string, std::uint64_t, std::less<>> sent_;
};

// A loopback port on which nothing listens (bound once, then closed).
int closed_loopback_port();

} // namespace vx::testing
