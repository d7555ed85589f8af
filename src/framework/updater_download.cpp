// The package download: the size limits, the stall watch and the file it writes.
#include "framework/updater_download.h"

#include "lib/http_client.h"
#include "platform/file_io.h"

#include <fmt/format.h>

#include <optional>

namespace vx::framework::updater {

namespace {

// Whether a transfer goes on: each whole window must bring the limit's rate on average.
class StallWatch {
public:
    // The first window opens here, before the request is made, so time spent connecting counts
    // towards it. The initialisers run in member declaration order, so clock_ must stay declared
    // ahead of window_start_, which calls it.
    StallWatch(const StallLimit &limit, std::function<SteadyClock::time_point()> clock)
        : limit_(limit), clock_(std::move(clock)), window_start_(clock_()) {}

    // Takes the running total, not the size of the last piece. With the defaults a window must
    // bring 1024 * 60 = 61440 bytes; before 60 seconds have passed the answer is true whatever has
    // arrived.
    bool going(std::uint64_t received) {
        auto now = clock_();
        if (now - window_start_ < limit_.window)
            return true;
        auto wanted = limit_.bytes_per_second * static_cast<std::uint64_t>(limit_.window.count());
        if (received - window_bytes_ < wanted)
            return false;
        // The next window starts from now and from the current total, so a fast window earns no
        // credit for a slow one after it.
        window_start_ = now;
        window_bytes_ = received;
        return true;
    }

private:
    StallLimit limit_;
    std::function<SteadyClock::time_point()> clock_;
    SteadyClock::time_point window_start_;
    std::uint64_t window_bytes_ = 0;
};

// What the client's callbacks learn, kept for the checks after the transfer. A callback can only
// answer false to stop, so the reason has to be stored here.
struct Transfer {
    long status = 0;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    std::optional<std::string> error;
    bool stalled = false;
};

http::ClientOptions client_options(const PackageDownload &request) {
    http::ClientOptions options;
    options.user_agent = std::string(http::kLauncherUserAgent);
    options.connect_timeout = std::chrono::seconds(30);
    options.headers = {"Accept: application/octet-stream"};
    options.allow_loopback_http = request.allow_loopback_http;
    return options;
}

} // namespace

std::expected<void, std::string> download_package(const PackageDownload &request,
                                                  const vx::updater::ChunkFn &on_chunk) {
    const auto &path = request.file;
    // Opened before the request, so an earlier file at this path is truncated even if the server
    // is never reached. The error returns below do not delete what was written.
    auto file = platform::OutputFile::create(path);
    if (!file)
        return std::unexpected(
            fmt::format("cannot create {}: {}", path.string(), file.error().message));
    http::Client client(client_options(request));
    Transfer t;
    StallWatch watch(request.stall, request.clock);
    auto on_head = [&](const http::ResponseHead &head) {
        t.status = head.status;
        t.total = head.content_length;
        // A missing length is accepted here, because on_block enforces the limit on the bytes that
        // really arrive.
        if (t.status == 200 && t.total && *t.total > request.size)
            t.error = fmt::format("the package server announces {} bytes, more than the {} the "
                                  "update feed gives",
                                  *t.total, request.size);
        // Any status but 200 stops the transfer, which keeps an error page out of the package
        // file.
        return t.status == 200 && !t.error;
    };
    auto on_block = [&](std::string_view block) {
        // received never exceeds size, so the subtraction cannot wrap. With a size of 100 and 90
        // received, a block of 11 is refused before any of it is written.
        if (block.size() > request.size - t.received) {
            t.error = fmt::format("the package is larger than the {} bytes the update feed gives",
                                  request.size);
            return false;
        }
        if (auto written = file->write_all(block); !written) {
            t.error = fmt::format("cannot write {}: {}", path.string(), written.error().message);
            return false;
        }
        t.received += block.size();
        // Reports the size of this piece, not the running total; the announced total may be
        // absent.
        if (on_chunk)
            on_chunk(block.size(), t.total);
        return true;
    };
    auto on_tick = [&] {
        t.stalled = !watch.going(t.received);
        return !t.stalled;
    };
    auto head = client.get(request.url, on_head, on_block, on_tick);
    // The reasons recorded by the callbacks are tested before the client's own result, so the
    // caller is told why the transfer was stopped and not merely that it failed.
    if (t.error)
        return std::unexpected(*t.error);
    if (t.stalled)
        return std::unexpected(
            fmt::format("the package download stalled: less than {} bytes a second for {} seconds",
                        request.stall.bytes_per_second, request.stall.window.count()));
    if (!head)
        return std::unexpected("the package download failed: " + head.error().message);
    if (t.status != 200)
        return std::unexpected(fmt::format("the package server answered with status {}", t.status));
    // Too many bytes were already refused in on_block, so this catches a body that ended early.
    if (t.received != request.size)
        return std::unexpected(fmt::format("the package has {} bytes, not the {} the update feed "
                                           "gives",
                                           t.received, request.size));
    // Closed explicitly so that an error appearing only at this point still fails the download.
    if (auto closed = file->close(); !closed)
        return std::unexpected(
            fmt::format("cannot write {}: {}", path.string(), closed.error().message));
    return {};
}

} // namespace vx::framework::updater
