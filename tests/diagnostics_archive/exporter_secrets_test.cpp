// No sign-in token, session id or bearer value reaches the diagnostics archive: after a sign-in
// with known tokens and a launch with a known session id, with everything the launcher logged
// meanwhile in its log file beside page lines that carry those values.
#include "lib/logging.h"
#include "state/state_store.h"
#include "tests/support/client_fixture.h"
#include "tests/support/zip_inspect.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::Json;

namespace {

const std::string kAccess =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJwbGF5ZXIiLCJleHAiOjE3MDB9.sIgNaTuRe_value-x";
const std::string kRefresh = "opaque-refresh-7f3a9c2e1b";
const std::string kExportSession = "9d1c0e77-4b2a-session-SECRET";
const std::string kBearer = "q1w2e3r4t5y6-bearer-only";

class DiagnosticsSecrets : public ClientFixture {};

} // namespace

TEST_F(DiagnosticsSecrets, NoTokenSessionIdOrBearerValueIsInTheArchive) {
    auto log_file = test_.app().app_log_dir().value() / "vx-launcher.log";
    fs::create_directories(log_file.parent_path());
    auto sink = vx::log::make_size_limited_file_sink(log_file, 10'000'000);
    vx::log::add_sink(sink);

    auto signed_in = test_.invoke(
        "save_auth_tokens",
        {{"accessToken", kAccess}, {"refreshToken", kRefresh}, {"expiresAt", 1700000000}});
    ASSERT_TRUE(signed_in.ok) << signed_in.json;
    ASSERT_TRUE(vx::state::update_local_state(test_.app(), [](vx::state::LocalState &s) {
        s.selected_channel = "LIVE";
        s.settings.launch_args = "-windowed sessionId=" + kExportSession;
    }));

    set_client_steps(install_, "wait-for release-{pid}");
    auto launched = test_.invoke("launch_game", {{"channel", "LIVE"},
                                                 {"installPath", install_.string()},
                                                 {"args", Json::array()},
                                                 {"safeMode", false},
                                                 {"loginHost", "127.0.0.1"},
                                                 {"loginPort", 7000},
                                                 {"sessionId", kExportSession},
                                                 {"loginUsername", "player"},
                                                 {"adminLevel", nullptr},
                                                 {"serverEnv", "live"}});
    ASSERT_TRUE(launched.ok) << launched.json;
    auto pid = Json::parse(launched.json).get<std::uint32_t>();
    started_.push_back(pid);

    // Lines as the page's logger forwards them.
    auto page = vx::log::get("webview");
    page->info("[auth] login reply {{\"accessToken\":\"{}\",\"refreshToken\":\"{}\"}}", kAccess,
               kRefresh);
    page->info("[api] GET /api/v2/auth/me Authorization: Bearer {}", kBearer);
    page->info("[game-session] created sessionId={} host=127.0.0.1", kExportSession);
    page->info("[auth] token refreshed: {}", kAccess);
    page->info("[auth] stored refresh {}", kRefresh);
    sink->flush();
    vx::log::remove_sink(sink);

    auto out = test_.root() / "diag.zip";
    auto reply = test_.invoke("export_diagnostics", {{"outputPath", out.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;

    auto zip = inspect_zip(out);
    ASSERT_EQ(zip["entries"].size(), 3u);
    std::string all;
    for (const auto &entry : zip["entries"])
        all += entry["content"].get<std::string>() + "\n";
    for (const auto &secret : {kAccess, kRefresh, kExportSession, kBearer})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked:\n" << all;
    EXPECT_EQ(all.find("accessToken\":\"ey"), std::string::npos);
    EXPECT_NE(all.find("Bearer [REDACTED]"), std::string::npos) << all;
    EXPECT_NE(all.find("Game launched: PID="), std::string::npos)
        << "the launcher's own lines are there";

    auto json = Json::parse(zip["entries"][0]["content"].get<std::string>());
    EXPECT_FALSE(json.contains("auth"));
    EXPECT_EQ(json["settings"]["launchArgs"], "-windowed sessionId=[REDACTED]");

    release_client(install_, pid);
    wait_payloads("game:exited", 1);
}
