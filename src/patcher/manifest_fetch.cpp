// The channel manifest fetch.
#include "patcher/manifest_fetch.h"

#include "lib/http_client.h"
#include "lib/logging.h"
#include "lib/text.h"

#include <fmt/format.h>

namespace vx::patcher {

// Downloads a channel manifest with one GET and parses it, both under a single time limit. The
// parser asks back through a callback whether time is left, which lets a long reading be cut
// short. Transport failures, bad statuses and lateness all become the unreachable-server error,
// while the parser's own refusals pass through unchanged.
std::expected<UpdaterManifest, PatchError>
fetch_updater_manifest(std::string_view url, std::chrono::milliseconds time_limit) {
    return fetch_updater_manifest(url, ManifestFetchOptions{time_limit});
}

std::expected<UpdaterManifest, PatchError>
fetch_updater_manifest(std::string_view url, const ManifestFetchOptions &options) {
    auto clock = options.clock;
    if (!clock)
        clock = [] { return std::chrono::steady_clock::now(); };
    // Taken before the request, so the transfer uses up reading time: with a limit of 30 s, a 20 s
    // download leaves 10 s for the parser.
    auto deadline = clock() + options.time_limit;
    auto logger = log::get("vx_launcher_lib::patcher::manifest");
    http::Client client({std::string(http::kLauncherUserAgent), options.time_limit});
    auto response = client.get(url, kMaxManifestBytes);
    if (!response) {
        if (response.error().too_large) {
            logger->warn("Manifest from {} refused: {}", url, response.error().message);
            auto error = update_server_unreachable(url);
            error.detail = fmt::format("URL: {}, status: manifest larger than {} bytes",
                                       text::path_excerpt(url), kMaxManifestBytes);
            return std::unexpected(std::move(error));
        }
        logger->debug("Manifest request to {} failed: {}", url, response.error().message);
        return std::unexpected(update_server_unreachable(url));
    }
    long status = response->head.status;
    if (status < 200 || status > 299)
        return std::unexpected(update_server_unreachable(url, static_cast<std::uint16_t>(status)));

    std::string text = http::decode_text(response->body, response->head.content_type);
    // Swapping with an empty string gives the memory back, which clear() need not do; otherwise
    // body and text would both be held during the parse.
    std::string().swap(response->body); // only the decoded text is read
    bool late = false;
    UpdaterReadOptions reading{options.channel, [&] {
                                   late = clock() >= deadline;
                                   return !late;
                               }};
    auto manifest = parse_updater_manifest(text, reading);
    // Must be asked before the result is used: a reading cut short comes back as a manifest
    // refusal, although the cause was the time limit.
    if (late) {
        logger->warn("Manifest from {} refused: not read within {} ms", url,
                     options.time_limit.count());
        return std::unexpected(update_server_unreachable(url));
    }
    return manifest;
}

} // namespace vx::patcher
