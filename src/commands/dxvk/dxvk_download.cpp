// The DXVK archive download.
#include "commands/dxvk/dxvk_download.h"

#include "lib/http_client.h"
#include "patcher/staging.h"

#include <fmt/format.h>

namespace vx::commands::dxvk {

namespace {

using namespace std::chrono_literals;

} // namespace

// Downloads the release archive into memory and hands it out only when its size and digest match
// the release. The response callbacks and the deadline check share local flags with the code after
// the request, which uses them to choose the error text. The deadline is measured on a replaceable
// clock, kept in a static that is set up on first use.
platform::TestSeam<DxvkClock> &dxvk_clock_seam() {
    static platform::TestSeam<DxvkClock> seam(DxvkClock(&std::chrono::steady_clock::now));
    return seam;
}

std::expected<std::string, std::string> download_dxvk_archive(const DxvkRelease &release) {
    http::ClientOptions options;
    options.connect_timeout = 30s;
    options.low_speed = http::ClientOptions::LowSpeed{1024, 60s};
    http::Client client(options);

    // The deadline is kept here, on the download's clock, which the exchange's ticks look at.
    const auto clock = dxvk_clock_seam().get();
    const auto deadline = clock() + release.deadline;
    bool timed_out = false;
    const auto within_deadline = [&] {
        // Stored as well as returned, so that the error text below can tell an expired deadline
        // from another failure.
        timed_out = clock() >= deadline;
        return !timed_out;
    };

    std::string body;
    bool too_large = false;
    std::optional<long> failed_status;
    patcher::StreamDigest digest(patcher::DigestKind::Sha256);
    auto head = client.get(
        release.url,
        [&](const http::ResponseHead &h) {
            if (h.status < 200 || h.status > 299) {
                failed_status = h.status;
                return false;
            }
            // A declared length over the release's size is refused before any of the body is
            // stored. The header may be absent, so the block callback keeps its own count.
            if (h.content_length && *h.content_length > release.size) {
                too_large = true;
                return false;
            }
            return true;
        },
        [&](std::string_view block) {
            // Checked before appending, so the body never grows past the release's size: with a
            // size of 10310666 and 10310000 bytes held, a block of 666 is taken and one of 667 is
            // refused.
            if (body.size() + block.size() > release.size) {
                too_large = true;
                return false;
            }
            body.append(block);
            digest.update(block);
            return true;
        },
        within_deadline);
    // The callbacks' own reasons are looked at before the client's result, so a refused status or
    // size is reported as such and not as a general transfer error.
    if (failed_status)
        return std::unexpected("DXVK download failed with status " +
                               http::status_text(*failed_status));
    if (too_large)
        return std::unexpected(fmt::format(
            "Failed to read DXVK response body: the archive is larger than the release's {} bytes",
            release.size));
    if (!head) {
        auto message = timed_out ? fmt::format("Operation timed out after {} milliseconds with {} "
                                               "out of {} bytes received",
                                               release.deadline.count(), body.size(), release.size)
                                 : head.error().message;
        if (head.error().stage == http::FailureStage::Request)
            return std::unexpected("Failed to download DXVK: " + message);
        return std::unexpected("Failed to read DXVK response body: " + message);
    }

    auto actual = digest.finish_hex();
    // The callbacks only stop a body that is too long; a short one is caught here. The digest is
    // compared as text, so the release must hold it in lower-case hexadecimal.
    if (body.size() != release.size || actual != release.sha256)
        return std::unexpected(fmt::format(
            "DXVK archive failed its integrity check: expected {} bytes with SHA-256 {}, got {} "
            "bytes with SHA-256 {}",
            release.size, release.sha256, body.size(), actual));
    return body;
}

} // namespace vx::commands::dxvk
