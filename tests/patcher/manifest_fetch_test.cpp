// Fetching channel manifests from the loopback update server through UPDATER_API_URL.
#include "patcher/manifest_fetch.h"
#include "tests/support/scoped_env.h"
#include "tests/support/update_server.h"

#include <gtest/gtest.h>

using namespace vx::patcher;
using vx::Json;
using vx::testing::Reply;
using vx::testing::ScopedEnv;
using vx::testing::UpdateServer;

namespace {

constexpr std::chrono::seconds kLimit{10};

Json channel_manifest(const std::string &name) {
    return Json::parse(
        R"({"updatedAt":"2025-03-01T12:30:00Z","files":[{"name":")" + name +
        R"(","url":"https://c/f","size":3,"md5":"0123456789abcdef0123456789abcdef"}]})");
}

} // namespace

TEST(FetchUpdaterManifest, EachChannelFetchesItsOwnFileWithTheLauncherUserAgent) {
    UpdateServer server;
    ScopedEnv env("UPDATER_API_URL", server.base_url());
    server.set_manifest("/manifest.json", channel_manifest("live.pak"));
    server.set_manifest("/manifest-tc.json", channel_manifest("tc.pak"));
    server.set_manifest("/manifest-dev.json", channel_manifest("dev.pak"));
    for (auto [channel, file] :
         {std::pair{"LIVE", "live.pak"}, {"ptu", "tc.pak"}, {"Dev", "dev.pak"}}) {
        auto m = fetch_updater_manifest(updater_manifest_url(channel), kLimit);
        ASSERT_TRUE(m) << channel << ": " << m.error().message;
        EXPECT_EQ(build_updater_plan(*m, channel).files.at(0).path, file);
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/updater/manifest-tc.json");
    EXPECT_EQ(requests[2].path, "/updater/manifest-dev.json");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("User-Agent"), "VexmoorLauncher/1.0");
}

TEST(FetchUpdaterManifest, UnreachableServerGivesCdnUnavailableWithAddressAndStatus) {
    UpdateServer server;
    Reply silent = Reply::json(channel_manifest("x"));
    silent.delay = std::chrono::seconds(5);
    server.on("/silent.json", silent);
    server.on("/error.json", Reply::status_only(500));
    auto closed =
        "http://127.0.0.1:" + std::to_string(vx::testing::closed_loopback_port()) + "/m.json";
    struct Case {
        std::string url;
        std::chrono::milliseconds limit;
        std::string status;
    };
    const Case cases[] = {
        {server.url("/missing.json"), kLimit, "404"},
        {server.url("/error.json"), kLimit, "500"},
        {server.url("/silent.json"), std::chrono::milliseconds(300), "connection failed"},
        {closed, kLimit, "connection failed"},
        {"http://updates.example/updater/manifest.json", kLimit, "connection failed"},
        {"not a url", kLimit, "connection failed"},
    };
    for (const auto &c : cases) {
        auto m = fetch_updater_manifest(c.url, c.limit);
        ASSERT_FALSE(m) << c.url;
        EXPECT_EQ(
            patch_error_to_json(m.error()),
            R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: )" +
                c.url + ", status: " + c.status + R"(","recoverable":true})");
    }
}

TEST(FetchUpdaterManifest, BodiesThatAreNoManifestGiveManifestMismatch) {
    UpdateServer server;
    server.on("/array.json", Reply::ok("[]", "application/json"));
    server.on("/html.json",
              Reply::ok("<!DOCTYPE html><html><body>Oops</body></html>", "text/html"));
    server.on("/text.json", Reply::ok("not json at all", "text/plain"));
    server.on("/nolist.json", Reply::ok(R"({"updatedAt":"x"})", "application/json"));
    const std::pair<const char *, const char *> cases[] = {
        {"/array.json", "Updater manifest is not a JSON object"},
        {"/html.json", "Failed to parse updater manifest: "},
        {"/text.json", "Failed to parse updater manifest: "},
        {"/nolist.json", "Updater manifest has no usable file list"},
    };
    for (const auto &[path, message] : cases) {
        auto m = fetch_updater_manifest(server.url(path), kLimit);
        ASSERT_FALSE(m) << path;
        EXPECT_EQ(m.error().code, PatchErrorCode::ManifestMismatch) << path;
        EXPECT_TRUE(m.error().message.starts_with(message)) << m.error().message;
        EXPECT_TRUE(patch_error_to_json(m.error()).find("\"detail\":null") != std::string::npos);
    }
}

TEST(FetchUpdaterManifest, RedirectsOnLoopbackAreFollowedAndLatin1BodiesDecoded) {
    UpdateServer server;
    server.on("/old.json", Reply::redirect("/new.json", 301));
    server.on("/new.json", Reply::ok("{\"updatedAt\":\"caf\xE9\",\"files\":[]}",
                                     "application/json; charset=iso-8859-1"));
    auto m = fetch_updater_manifest(server.url("/old.json"), kLimit);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->updated_at, "caf\xC3\xA9");
}

TEST(FetchUpdaterManifest, AManifestBeyondItsLimitIsRefusedAsItArrives) {
    UpdateServer server;
    server.on("/endless.json", Reply::endless());
    server.on("/announced.json", Reply::endless(kMaxManifestBytes + 1));
    for (const char *path : {"/endless.json", "/announced.json"}) {
        // A time limit far beyond what 32 MiB take on loopback, so only the size can end it.
        auto m = fetch_updater_manifest(server.url(path), std::chrono::minutes(2));
        ASSERT_FALSE(m) << path;
        EXPECT_EQ(
            patch_error_to_json(m.error()),
            R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: )" +
                server.url(path) +
                R"(, status: manifest larger than 33554432 bytes","recoverable":true})")
            << path;
    }
}
