// The loopback update server.
#include "tests/support/update_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::testing {

// Permits add up and are kept until used: after open(3) the next three pieces pass without
// waiting, even if the server has not reached the gate yet.
void Gate::open(std::size_t pieces) {
    std::lock_guard lock(mutex_);
    permits_ += pieces;
    changed_.notify_all();
}

void Gate::open_all() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
}

void Gate::shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
    changed_.notify_all();
}

// Marks the server as waiting and announces it before sleeping, which is what wait_until_waiting
// looks for. Shutting wins over any permits left, and a refused piece is not counted as passed.
bool Gate::pass() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return shut_ || all_ || permits_ > 0; });
    waiting_ = false;
    if (shut_)
        return false;
    // After open_all the count may be zero, and taking one from it would wrap around.
    if (!all_)
        --permits_;
    ++passed_;
    changed_.notify_all();
    return true;
}

// The count alone would be reached while the last piece is still being written. With `pieces` = 2,
// also asking for `waiting_` means the server has finished with the second piece and come back for
// a third.
bool Gate::wait_until_waiting(std::size_t pieces, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return passed_ >= pieces && waiting_; });
}

Reply Reply::ok(std::string body, std::string content_type) {
    Reply r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

Reply Reply::json(const Json &value) {
    return ok(value.dump(), "application/json");
}

Reply Reply::status_only(int status) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain";
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain";
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::silent() {
    Reply r;
    r.held_silent = true;
    return r;
}

Reply Reply::endless(std::optional<std::uint64_t> announced_length, std::string content_type) {
    Reply r;
    r.content_type = std::move(content_type);
    r.without_end = true;
    r.announced_length = announced_length;
    return r;
}

// Header names compare without regard to case, as HTTP requires. An absent header and one with an
// empty value both give "".
std::string LoggedRequest::header(const std::string &name) const {
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

UpdateServer::UpdateServer() : server_(std::make_unique<httplib::Server>()) {
    // One pattern catches every GET path and the route is looked up per request, so tests can
    // change routes while the server runs.
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        {
            // The request is logged before its answer is chosen, so unknown paths and held
            // requests are counted too. The block ends before next_reply, which locks the same
            // non-recursive mutex.
            std::lock_guard lock(mutex_);
            LoggedRequest logged{req.method, req.path, {}};
            for (const auto &[key, value] : req.headers)
                logged.headers.emplace(key, value);
            for (const auto &[key, value] : req.params)
                logged.params.emplace(key, value);
            log_.push_back(std::move(logged));
        }
        auto reply = next_reply(req.path);
        if (!reply) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (reply->held_silent) {
            // Waiting gives up the mutex, so other requests go on being served while this one is
            // held until the destructor sets `stopping_`.
            std::unique_lock lock(mutex_);
            stop_changed_.wait(lock, [&] { return stopping_; });
            res.status = 503;
            return;
        }
        if (reply->delay.count() > 0 && !wait_delay(reply->delay)) {
            res.status = 503;
            return;
        }
        res.status = reply->status;
        for (const auto &[key, value] : reply->headers)
            res.set_header(key, value);
        if (reply->without_end) {
            serve_endless(*reply, req.path, res);
            return;
        }
        if (reply->chunked) {
            // The provider runs after this handler has returned and `reply` is gone, so it shares
            // ownership of the body and the gate.
            auto body = std::make_shared<std::string>(std::move(reply->body));
            std::size_t piece = reply->piece_size > 0 ? reply->piece_size : body->size();
            auto gate = reply->gate;
            res.set_chunked_content_provider(
                reply->content_type,
                [body, piece, gate](std::size_t offset, httplib::DataSink &sink) {
                    // The end is checked before the gate, so finishing the body needs no permit.
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    if (gate && !gate->pass())
                        return false;
                    sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                    return true;
                });
            return;
        }
        if (!reply->cut_after && reply->piece_size == 0 && !reply->gate) {
            res.set_content(reply->body, reply->content_type);
            return;
        }
        auto body = std::make_shared<std::string>(std::move(reply->body));
        std::size_t piece = reply->piece_size > 0 ? reply->piece_size : body->size();
        // A body of 10 bytes with pieces of 4 and `cut_after` 6 promises 10 bytes, sends 4 and
        // then 2, and fails at offset 6.
        std::size_t limit = reply->cut_after.value_or(body->size());
        auto gate = reply->gate;
        res.set_content_provider(
            body->size(), reply->content_type,
            [body, piece, limit, gate](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                if (offset >= limit)
                    return false; // drop the connection short of the promised length
                if (gate && !gate->pass())
                    return false;
                std::size_t n = std::min({piece, body->size() - offset, limit - offset});
                if (n == 0)
                    return false;
                sink.write(body->data() + offset, n);
                return true;
            });
    });
    // Binding before the thread starts makes the port known here and lets a failure throw from the
    // constructor.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("cannot bind the loopback update server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so do not hand the server out before.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
    {
        // Handlers held by a silent reply, a delay or a gate must be released before the join
        // below, which would otherwise wait for them. Setting `stopping_` under the mutex keeps a
        // waiter from missing the change between its check and its sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Gates stay in this list after their route is replaced or removed, so a request still
        // streaming an older reply is released as well.
        for (auto &gate : gates_)
            gate->shut();
    }
    stop_changed_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string UpdateServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
std::string UpdateServer::base_url() const {
    return origin() + "/updater";
}
std::string UpdateServer::url(std::string_view path) const {
    return origin() + std::string(path);
}

void UpdateServer::on(const std::string &path, Reply reply) {
    std::lock_guard lock(mutex_);
    if (reply.gate)
        gates_.push_back(reply.gate);
    // Only the standing answer is replaced; scripted ones still waiting are served first.
    routes_[path].standing = std::move(reply);
}

void UpdateServer::on_next(const std::string &path, int times, Reply reply) {
    std::lock_guard lock(mutex_);
    if (reply.gate)
        gates_.push_back(reply.gate);
    auto &route = routes_[path];
    // The copies share one gate, so a permit given to it lets through a piece of just one of them.
    // With `times` at zero nothing is queued.
    for (int i = 0; i < times; ++i)
        route.scripted.push_back(reply);
}

void UpdateServer::set_manifest(std::string_view file_name, const Json &manifest) {
    on("/updater" + std::string(file_name), Reply::json(manifest));
}

void UpdateServer::remove(const std::string &path) {
    // Scripted and standing answers both go, and the path then gives 404. A request already being
    // answered works on its own Reply and is not affected.
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::vector<LoggedRequest> UpdateServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t UpdateServer::request_count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // The logged path has no query string, so a request for /a?current=1 counts under /a.
    for (const auto &r : log_)
        if (r.path == path)
            ++n;
    return n;
}

std::uint64_t UpdateServer::bytes_sent(std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = sent_.find(path);
    return it == sent_.end() ? 0 : it->second;
}

void UpdateServer::clear_requests() {
    std::lock_guard lock(mutex_);
    // The byte counts of endless replies and the routes are left as they are.
    log_.clear();
}

std::optional<Reply> UpdateServer::next_reply(const std::string &path) {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(path);
    if (it == routes_.end())
        return std::nullopt;
    auto &route = it->second;
    // Scripted answers are moved out one per request; the standing one is copied so that it can
    // serve again. After on_next(path, 2, a) and on(path, b) the answers run a, a, b, b. With the
    // scripts used up and no standing answer the result is empty, which becomes a 404.
    if (!route.scripted.empty()) {
        Reply reply = std::move(route.scripted.front());
        route.scripted.pop_front();
        return reply;
    }
    return route.standing;
}

void UpdateServer::serve_endless(const Reply &reply, const std::string &path,
                                 httplib::Response &res) {
    auto piece = std::make_shared<std::string>(64 * 1024, 'x');
    std::uint64_t cut = reply.cut_after.value_or(kEndlessSafetyBytes);
    auto more = [this, piece, path, cut](std::size_t offset, httplib::DataSink &sink) {
        {
            // The lock is dropped before the write, which can block on a slow client while the
            // destructor and other requests need the mutex.
            std::lock_guard lock(mutex_);
            // The cut is checked only between pieces, so the total is rounded up to whole pieces:
            // a cut of 100000 sends two pieces, 131072 bytes.
            if (stopping_ || offset >= cut)
                return false;
        }
        if (!sink.write(piece->data(), piece->size()))
            return false;
        // Only pieces the sink accepted are counted.
        std::lock_guard lock(mutex_);
        sent_[path] += piece->size();
        return true;
    };
    // The remaining length handed to the provider is ignored, so even an announced length of 10 is
    // answered with a full piece of 65536 bytes.
    if (reply.announced_length)
        res.set_content_provider(static_cast<std::size_t>(*reply.announced_length),
                                 reply.content_type,
                                 [more](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                     return more(offset, sink);
                                 });
    else
        res.set_chunked_content_provider(reply.content_type, more);
}

bool UpdateServer::wait_delay(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so the result is true when the delay ran its full
    // time and false when the server began to stop.
    return !stop_changed_.wait_for(lock, delay, [&] { return stopping_; });
}

int closed_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below. The socket
    // never listens.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace vx::testing
