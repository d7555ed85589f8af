// The channel manifest fetch.
#include "patcher/manifest_fetch.h"

#include "lib/http_client.h"
#include "lib/logging.h"

namespace vx::patcher {

std::expected<UpdaterManifest, PatchError>
fetch_updater_manifest(std::string_view url, std::chrono::milliseconds time_limit) {
    http::Client client({std::string(http::kLauncherUserAgent), time_limit});
    auto response = client.get(url);
    if (!response) {
        log::get("vx_launcher_lib::patcher::manifest")
            ->debug("Manifest request to {} failed: {}", url, response.error().message);
        return std::unexpected(update_server_unreachable(url));
    }
    long status = response->head.status;
    if (status < 200 || status > 299)
        return std::unexpected(update_server_unreachable(url, static_cast<std::uint16_t>(status)));
    return parse_updater_manifest(http::decode_text(response->body, response->head.content_type));
}

} // namespace vx::patcher
