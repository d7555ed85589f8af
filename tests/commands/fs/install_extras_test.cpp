// scan_install_extras through the dispatcher against a loopback update server: the skip rules,
// the known and allowed paths, links, the manifest per channel and the errors.
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"

#include <gtest/gtest.h>

#include <map>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Size and md5 are the same for each entry and need not fit the files on disk: DAZAvo.exe is
// written with two bytes against a listed size of 1 and still counts as known. The scan goes by
// path, not by content.
Json entry(std::string name, std::string url = "https://cdn.example/f") {
    return {{"name", std::move(name)},
            {"url", std::move(url)},
            {"size", 1},
            {"md5", "0cc175b9c0f1b6a831c399e269772661"}};
}

class InstallExtras : public ::testing::Test {
protected:
    vt::UpdateServer server;
    // Must follow server, whose address it uses, and precede app, so that the override is in place
    // before the application is built. Destruction runs the other way round, so the variable is
    // restored while the server still exists.
    vt::ScopedEnv env{"UPDATER_API_URL", server.base_url()};
    vt::TestApp app;
    fs::path root = app.root() / "game";

    InstallExtras() {
        Json manifest = {{"updatedAt", "2025-01-01"},
                         {"files",
                          {entry("DAZAvo.exe"), entry("bin/game.dll"), entry("data\\known.pak"),
                           entry("todo.pak", "TODO_UPLOAD_URL"), entry("Case.pak")}}};
        // All three manifests hold the same list, so the channel shows only in which path is
        // requested. Paths here are relative to the base URL, whereas on and request_count take
        // the full path with "/updater".
        server.set_manifest("/manifest.json", manifest);
        server.set_manifest("/manifest-tc.json", manifest);
        server.set_manifest("/manifest-dev.json", manifest);
    }

    dispatch::Reply scan(const std::string &path, const std::string &channel, Json allowed) {
        Json args{{"installPath", path}, {"channel", channel}};
        // A discarded value marks an argument to be left out altogether, which is a different
        // request from sending null.
        if (!allowed.is_discarded())
            args["allowedFiles"] = allowed;
        return app.invoke("scan_install_extras", args);
    }

    // path -> size of the answer
    std::map<std::string, std::uint64_t> extras(const dispatch::Reply &reply) {
        // A failed reply is noted and gives an empty map, so the comparison in the test fails as
        // well instead of throwing on the error string.
        EXPECT_TRUE(reply.ok) << reply.json;
        std::map<std::string, std::uint64_t> out;
        if (!reply.ok)
            return out;
        for (const auto &file : Json::parse(reply.json)) {
            // Checks the order of the keys in the answer, which a lookup by name would not notice.
            EXPECT_EQ(file.begin().key(), "path");
            out[file["path"].get<std::string>()] = file["size"].get<std::uint64_t>();
        }
        return out;
    }
};

// Passed as the allowed list to send no allowedFiles key at all.
const Json kAbsent = Json(Json::value_t::discarded);

} // namespace

TEST_F(InstallExtras, ReportsWhatNoRuleKeeps) {
    // Most kept names stand near one that is reported. user.cfg is kept at the top but not in bin;
    // crash.dmp is kept but crash.DMP is not, so case matters; characterlist_Bob.txt is kept but
    // the .csv is not; .hidden is kept but .git/config is not. Names beginning with "logs" or "ui"
    // are kept at the top, while data/logs and data/ui are reported.
    for (auto [path, content] :
         std::vector<std::pair<std::string, std::string>>{{"DAZAvo.exe", "MZ"},
                                                          {"bin/game.dll", "x"},
                                                          {"data/known.pak", "x"},
                                                          {"todo.pak", "1234567"},
                                                          {"case.pak", "x"},
                                                          {"logs.txt", "x"},
                                                          {"uiconfig.ini", "x"},
                                                          {"ui_backup/x.bin", "x"},
                                                          {"screenshots/a.png", "x"},
                                                          {"data/logs/a.txt", "abc"},
                                                          {"data/ui/b.xml", "x"},
                                                          {".git/config", "x"},
                                                          {".hidden", "x"},
                                                          {"user.cfg", "x"},
                                                          {"bin/user.cfg", "x"},
                                                          {"crash.DMP", "x"},
                                                          {"crash.dmp", "x"},
                                                          {"x.mdmp", "x"},
                                                          {"game.log", "x"},
                                                          {"DAZAvo.exe.txt", "x"},
                                                          {"characterlist_Bob.txt", "x"},
                                                          {"characterlist_Bob.csv", "x"},
                                                          {"(null)12.txt", "x"},
                                                          {"d3d9.dll", "x"},
                                                          {"dxgi.dll", "x"},
                                                          {"mods/allowed.bin", "x"},
                                                          {"mods/other.bin", "x"},
                                                          {"deep/a/b/c.bin", "x"}}) {
        vt::write_file(root / path, content);
    }
    vt::write_file(app.root() / "elsewhere/outside.bin", "x");
    // The target is relative to the link's own folder, deep/a, so it leads back to deep. A scan
    // that followed it would meet deep/a/loop again and again.
    fs::create_directory_symlink("..", root / "deep/a/loop");
    // Following this link would add linked-folder/outside.bin to the answer, which the exact
    // comparison below rules out.
    fs::create_directory_symlink(app.root() / "elsewhere", root / "linked-folder");

    vt::LogCapture logs;
    // The path has spaces before it and a tab after it, both trimmed. The allowed name uses a
    // backslash and still has to match mods/allowed.bin.
    auto found =
        extras(scan("  " + root.string() + "\t", "live", Json::array({"mods\\allowed.bin"})));
    EXPECT_EQ(found, (std::map<std::string, std::uint64_t>{{"todo.pak", 7},
                                                           {"case.pak", 1},
                                                           {"data/logs/a.txt", 3},
                                                           {"data/ui/b.xml", 1},
                                                           {".git/config", 1},
                                                           {"bin/user.cfg", 1},
                                                           {"crash.DMP", 1},
                                                           {"characterlist_Bob.csv", 1},
                                                           {"mods/other.bin", 1},
                                                           {"deep/a/b/c.bin", 1}}));
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{"INFO scan_install_extras: 10 extras found in " +
                                       root.string() + " (channel=live)"});

    // allowedFiles absent, null or empty: the same answer.
    auto with_allowed = extras(scan(root.string(), "live", Json::array()));
    // Without an allowance the file is an extra again, which shows that only the allowed list kept
    // it out of the first answer.
    EXPECT_EQ(with_allowed.count("mods/allowed.bin"), 1u);
    EXPECT_EQ(extras(scan(root.string(), "live", kAbsent)), with_allowed);
    EXPECT_EQ(extras(scan(root.string(), "live", Json(nullptr))), with_allowed);
}

TEST_F(InstallExtras, TheChannelChoosesTheManifest) {
    // The folder has to exist, or the scan would fail with an error. It stays empty, so the answer
    // is [] whichever manifest is used.
    fs::create_directories(root);
    struct Case {
        std::string channel;
        std::string path;
    };
    // Upper and lower case make no difference ("LIVE", "Test"), an unknown channel falls back to
    // the live manifest, and test and ptu share the one for tc.
    for (const auto &c : std::vector<Case>{{"live", "/updater/manifest.json"},
                                           {"LIVE", "/updater/manifest.json"},
                                           {"other", "/updater/manifest.json"},
                                           {"tc", "/updater/manifest-tc.json"},
                                           {"Test", "/updater/manifest-tc.json"},
                                           {"ptu", "/updater/manifest-tc.json"},
                                           {"dev", "/updater/manifest-dev.json"}}) {
        // The first three rows ask for the same path, so the count has to start from zero each
        // time. Exactly one request per scan also shows that the manifest is fetched anew and not
        // kept from the row before.
        server.clear_requests();
        EXPECT_EQ(scan(root.string(), c.channel, kAbsent).json, "[]");
        EXPECT_EQ(server.request_count(c.path), 1u) << c.channel;
    }
}

TEST_F(InstallExtras, Errors) {
    auto missing = scan(" " + (app.root() / "missing").string() + " ", "live", kAbsent);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(Json::parse(missing.json),
              "Install path does not exist: " + (app.root() / "missing").string());

    // A path that exists but is a file passes the existence check and gives an empty answer,
    // unlike delete_install_files, which reports it as an error.
    vt::write_file(app.root() / "a-file", "x");
    EXPECT_EQ(scan((app.root() / "a-file").string(), "live", kAbsent).json, "[]");

    fs::create_directories(root);
    // Replaces the manifest set by the fixture, so the folder is fine and only the download fails.
    server.on("/updater/manifest.json", vt::Reply::status_only(503));
    auto down = scan(root.string(), "live", kAbsent);
    ASSERT_FALSE(down.ok);
    // Parsed twice: the reply is a JSON string whose text is itself a JSON object with code,
    // detail and recoverable.
    auto error = Json::parse(Json::parse(down.json).get<std::string>());
    EXPECT_EQ(error["code"], "CDN_UNAVAILABLE");
    EXPECT_EQ(error["detail"], "URL: " + server.base_url() + "/manifest.json, status: 503");
    EXPECT_EQ(error["recoverable"], true);

    // The download succeeds and the body is valid JSON, but it is an array where a manifest object
    // is expected. That must give a code of its own, so it is not taken for an unreachable server.
    server.on("/updater/manifest.json", vt::Reply::ok("[1,2]", "application/json"));
    auto bad = scan(root.string(), "live", kAbsent);
    ASSERT_FALSE(bad.ok);
    EXPECT_EQ(Json::parse(Json::parse(bad.json).get<std::string>())["code"], "MANIFEST_MISMATCH");
}
