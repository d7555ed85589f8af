// Publishing releases on the loopback update server.
#include "tests/support/release_fixture.h"

#include "tests/support/install_fixture.h"

namespace vx::testing {

// Builds a release from a list of files and serves it. The manifest's addresses and the served
// routes both come from release_route, and sizes and MD5s are taken from the same contents the
// server replies with, so they match. release_manifest alone registers nothing on the server.
std::string release_route(std::string_view path) {
    return "/files/" + std::string(path);
}

Json release_manifest(const UpdateServer &server, const std::vector<ReleaseFile> &files,
                      std::string_view updated_at) {
    Json entries = Json::array();
    for (const auto &file : files)
        entries.push_back({{"name", file.path},
                           {"url", server.url(release_route(file.path))},
                           {"size", file.content.size()},
                           {"md5", md5_hex(file.content)}});
    return Json{{"version", "1.0"}, {"files", entries}, {"updatedAt", updated_at}};
}

Json publish_release(UpdateServer &server, const std::vector<ReleaseFile> &files,
                     std::string_view manifest_file, std::string_view updated_at) {
    for (const auto &file : files)
        server.on(release_route(file.path), Reply::ok(file.content));
    auto manifest = release_manifest(server, files, updated_at);
    // Set after the file routes, so that a client reading the new manifest can already fetch
    // everything it lists.
    server.set_manifest(manifest_file, manifest);
    return manifest;
}

} // namespace vx::testing
