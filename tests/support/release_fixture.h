// A channel release published on the loopback update server: each file served at
// "/files/<path>" and the channel manifest listing them (name, url, size, MD5) under /updater.
#pragma once

#include "lib/json.h"
#include "tests/support/update_server.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

struct ReleaseFile {
    std::string path; // relative, forward slashes
    std::string content;
};

inline constexpr std::string_view kReleaseUpdatedAt = "2025-02-01T10:00:00Z";
// The version a target built from such a manifest carries (the updatedAt text, sanitised).
inline constexpr std::string_view kReleaseVersion = "2025-02-01T10-00-00Z";

// The route a release file is served at.
std::string release_route(std::string_view path);

// The channel manifest document for `files` (served by `server`).
Json release_manifest(const UpdateServer &server, const std::vector<ReleaseFile> &files,
                      std::string_view updated_at = kReleaseUpdatedAt);

// Serves every file and the manifest at "/updater" + `manifest_file`; answers the manifest.
Json publish_release(UpdateServer &server, const std::vector<ReleaseFile> &files,
                     std::string_view manifest_file = "/manifest.json",
                     std::string_view updated_at = kReleaseUpdatedAt);

} // namespace vx::testing
