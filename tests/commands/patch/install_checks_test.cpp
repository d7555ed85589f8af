// check_install_valid, check_install_state_remote and validate_remote_files through the
// dispatcher: their replies (keys in alphabetical order), the four install states, the capped
// lists, which of them trim the folder text, and their errors.
#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/release_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"

#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// The two-digit index keeps names in the same order by text as by number, f00.bin to f24.bin for a
// count of 25, so the capped lists below can be written out in full. Each file holds the same
// seven bytes.
std::vector<vt::FixtureFile> numbered(int count, const std::string &prefix = "f") {
    std::vector<vt::FixtureFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back({fmt::format("{}{:02}.bin", prefix, i), "content"});
    return files;
}

class InstallChecks : public ::testing::Test {
protected:
    vt::UpdateServer server;
    // Members are built in the order they stand here: the server must be up before its address
    // goes into the variable. They are torn down in reverse, so the application goes before the
    // server it talks to.
    vt::ScopedEnv env{"UPDATER_API_URL", server.base_url()};
    vt::TestApp app;
    // Only a path at this point. Tests that need the folder create it by writing files into it,
    // and the others rely on its absence.
    fs::path dir = app.root() / "Live";

    // A failed reply is reported with its text and the test goes on, because a helper that returns
    // a value cannot use the ASSERT macros.
    Json ok(const dispatch::Reply &reply) {
        EXPECT_TRUE(reply.ok) << reply.json;
        return Json::parse(reply.json);
    }
    Json valid(const std::string &path) {
        return ok(app.invoke("check_install_valid", Json{{"installPath", path}}));
    }
    // The installed version takes three forms: a string, an explicit null, or kAbsent, which
    // leaves the key out of the arguments altogether.
    dispatch::Reply remote(const Json &installed_version, const std::string &channel = "LIVE",
                           std::optional<std::string> path = std::nullopt) {
        Json args{{"channel", channel}, {"installPath", path.value_or(dir.string())}};
        if (!installed_version.is_discarded())
            args["installedVersion"] = installed_version;
        return app.invoke("check_install_state_remote", args);
    }
    Json validate(const Json &expected, std::optional<std::string> path = std::nullopt) {
        return ok(
            app.invoke("validate_remote_files", Json{{"installPath", path.value_or(dir.string())},
                                                     {"expectedFiles", expected}}));
    }
};

// A discarded value is distinct from null in the JSON library, so it can mean "send no key" while
// null stays a value to send.
const Json kAbsent = Json(Json::value_t::discarded);

} // namespace

TEST_F(InstallChecks, InstallValidAgainstTheInstalledManifest) {
    // Comparing the whole text also shows that missingList is left out when there is no manifest,
    // whereas the reply for an empty manifest further down carries it as an empty list.
    EXPECT_EQ(to_compact(valid(dir.string())),
              R"({"missingFiles":0,"reason":"no_manifest","totalFiles":0,"valid":false})");

    auto files = numbered(25);
    auto manifest = vt::make_installation(dir, files);
    vt::write_installed_manifest(dir, manifest);
    // Even indexes from 0 to 24 are 13 values, and leaving out 24 makes 12 removals. That keeps 13
    // of 25 files, the numbers the log line must show.
    for (int i = 0; i < 25; i += 2) // 12 of them removed
        if (i != 24)
            fs::remove(dir / files[i].path);
    // f01.bin grows from 7 to 10 bytes, yet the missing count stays at 12: this check asks only
    // whether a file exists.
    vt::write_file(dir / files[1].path, "other size"); // sizes do not count here
    vt::LogCapture logs;
    auto reply = valid(dir.string());
    EXPECT_EQ(reply["missingFiles"], 12);
    // The list stops at ten names while the count goes on: f20.bin and f22.bin are among the 12
    // missing but are not named.
    EXPECT_EQ(reply["missingList"], Json({"f00.bin", "f02.bin", "f04.bin", "f06.bin", "f08.bin",
                                          "f10.bin", "f12.bin", "f14.bin", "f16.bin", "f18.bin"}));
    EXPECT_EQ(reply["reason"], "files_missing");
    EXPECT_EQ(reply["totalFiles"], 25);
    EXPECT_EQ(reply["valid"], false);
    EXPECT_EQ(logs.of(kPatchLog),
              std::vector<std::string>{"INFO Install check: 13/25 files present (valid=false)"});
    // The folder text is used as received: a trailing blank names another folder.
    EXPECT_EQ(valid(dir.string() + " ")["reason"], "no_manifest");

    // A manifest without files is still an installed manifest, so the answer turns to valid with
    // reason "ok", unlike the no_manifest reply at the top.
    manifest.files.clear();
    vt::write_installed_manifest(dir, manifest);
    EXPECT_EQ(to_compact(valid(dir.string())),
              R"({"missingFiles":0,"missingList":[],"reason":"ok","totalFiles":0,"valid":true})");

    // An unreadable manifest is an error reply, not a "valid": false answer. Only the start of its
    // message is compared, since the parser's own words follow.
    vt::write_file(dir / ".manifest.json", "{oops");
    auto error = Json::parse(
        error_text(app.invoke("check_install_valid", Json{{"installPath", dir.string()}})));
    EXPECT_EQ(error["code"], "STAGING_CORRUPT");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Failed to parse manifest: "));
    EXPECT_EQ(error["detail"], (dir / ".manifest.json").string());
}

TEST_F(InstallChecks, RemoteStateByVersionAndFiles) {
    std::vector<vt::ReleaseFile> release{{"a.pak", "alpha"}, {"data/b.pak", "bee"}};
    vt::publish_release(server, release);
    const std::string current(vt::kReleaseVersion);
    // Starts from an empty folder each time, so a case does not inherit the damage done by the one
    // before it.
    auto install = [&] {
        fs::remove_all(dir);
        for (const auto &f : release)
            vt::write_file(dir / f.path, f.content);
    };
    // The setup puts the folder into the state under test; missing and wrong_size are the counts
    // the reply and the log must then show.
    struct Case {
        std::string name;
        Json installed_version;
        std::function<void()> setup;
        std::string state;
        int missing, wrong_size;
    };
    // A missing file outweighs the version: with the folder gone, even the current version gives
    // not-installed. A wrong size only makes it outdated, as when "alph" has 4 bytes against 5 for
    // "alpha". With the files intact the version decides, compared with regard to letter case, and
    // null and an absent key count alike as unknown.
    std::vector<Case> cases{
        {"unknown version, files valid", nullptr, install, "installed-unknown", 0, 0},
        {"no version given at all", kAbsent, install, "installed-unknown", 0, 0},
        {"unknown version, file missing", nullptr,
         [&] {
             install();
             fs::remove(dir / "a.pak");
         },
         "not-installed", 1, 0},
        {"current", current, install, "installed-current", 0, 0},
        {"version differs in letter case", "2025-02-01t10-00-00z", install, "installed-outdated", 0,
         0},
        {"current version, one byte short", current,
         [&] {
             install();
             vt::write_file(dir / "a.pak", "alph");
         },
         "installed-outdated", 0, 1},
        {"folder gone", current, [&] { fs::remove_all(dir); }, "not-installed", 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        vt::LogCapture logs;
        auto reply = ok(remote(c.installed_version));
        bool files_valid = c.missing == 0 && c.wrong_size == 0;
        EXPECT_EQ(to_compact(reply),
                  fmt::format(R"({{"filesValid":{},"missingFiles":{},"remoteVersion":"{}",)"
                              R"("state":"{}","totalFiles":2,"wrongSizeFiles":{}}})",
                              files_valid, c.missing, current, c.state, c.wrong_size));
        // The is_string test comes first so that null and the discarded value give false without
        // being compared. The log keeps the two findings apart: the case that is one byte short
        // has version_match true and files_valid false.
        bool version_match = c.installed_version.is_string() && c.installed_version == current;
        EXPECT_EQ(logs.of(kPatchLog),
                  std::vector<std::string>{fmt::format(
                      "INFO Remote install state check: state={}, version_match={}, "
                      "files_valid={} ({} missing, {} wrong_size), remote_version={}",
                      c.state, version_match, files_valid, c.missing, c.wrong_size, current)});
    }
    // The folder text is trimmed here.
    install();
    EXPECT_EQ(ok(remote(current, "LIVE", "  " + dir.string() + " \t"))["state"],
              "installed-current");
}

TEST_F(InstallChecks, RemoteStateOfAnEmptyPlanGoesByTheVersionAlone) {
    // The plan lists no file, so none can be missing, and the absent folder does not lead to
    // not-installed.
    vt::publish_release(server, {}, "/manifest-dev.json");
    fs::remove_all(dir);
    EXPECT_EQ(ok(remote(vt::kReleaseVersion, "dev"))["state"], "installed-current");
    EXPECT_EQ(ok(remote("older", "Dev"))["state"], "installed-outdated");
    // "dev" and "Dev" lead to the same manifest file, and each check made its own request.
    EXPECT_EQ(server.request_count("/updater/manifest-dev.json"), 2u);
}

TEST_F(InstallChecks, RemoteStateErrors) {
    // The channel "ptu" reads manifest-tc.json, so the 404 is set on that route and the detail
    // must name it.
    server.on("/updater/manifest-tc.json", vt::Reply::status_only(404));
    auto error = Json::parse(error_text(remote(nullptr, "ptu")));
    EXPECT_EQ(error["code"], "CDN_UNAVAILABLE");
    EXPECT_EQ(error["detail"], "URL: " + server.base_url() + "/manifest-tc.json, status: 404");
    EXPECT_EQ(error["recoverable"], true);

    // The transfer succeeds but the JSON ends too early, which gives a different code from a
    // server that cannot deliver the manifest.
    server.on("/updater/manifest.json", vt::Reply::ok("{\"files\": 5", "application/json"));
    error = Json::parse(error_text(remote(nullptr)));
    EXPECT_EQ(error["code"], "MANIFEST_MISMATCH");
    EXPECT_TRUE(
        error["message"].get<std::string>().starts_with("Failed to parse updater manifest: "));

    std::string empties = R"({"files":[)";
    for (int i = 0; i < 100000; ++i)
        empties += "[],";
    // The loop leaves a comma at the end, so one more "[]" completes valid JSON with 100,001
    // entries, none of them with the four elements an entry needs. The exact message below shows
    // that the error describes a single entry and does not grow with the list.
    server.on("/updater/manifest.json", vt::Reply::ok(empties + "[]]}", "application/json"));
    error = Json::parse(error_text(remote(nullptr)));
    EXPECT_EQ(error["message"], "Updater manifest has no usable file list: `files`: invalid length "
                                "0, expected struct UpdaterFileEntry with 4 elements");

    auto closed = "http://127.0.0.1:" + std::to_string(vt::closed_loopback_port()) + "/updater";
    // The application is already built when the variable changes, so this also shows that the
    // address is read when a check runs, not once at startup.
    vt::ScopedEnv refused("UPDATER_API_URL", closed);
    error = Json::parse(error_text(remote(nullptr)));
    // No HTTP status exists when the connection is refused, so words stand in the place of the
    // number.
    EXPECT_EQ(error["detail"], "URL: " + closed + "/manifest.json, status: connection failed");
}

// Checks of one channel at the same moment cause one request, and each gets the full reply; a
// check after them fetches afresh.
TEST_F(InstallChecks, ChecksOfOneChannelAtOnceShareOneFetch) {
    std::vector<vt::ReleaseFile> release{{"a.pak", "alpha"}, {"data/b.pak", "bee"}};
    auto manifest = vt::publish_release(server, release);
    // The files are put on disk first so that each of the checks can end as installed-current.
    for (const auto &f : release)
        vt::write_file(dir / f.path, f.content);
    // The manifest's body waits at a gate, so the first check's fetch stays under way.
    auto gate = std::make_shared<vt::Gate>();
    auto gated = vt::Reply::json(manifest);
    gated.piece_size = 64;
    gated.gate = gate;
    // Given for one request only, over the route that publish_release has set. The gate starts
    // closed, so the body cannot finish before the test opens it.
    server.on_next("/updater/manifest.json", 1, gated);
    vt::LogCapture logs;
    // Counts the checks that joined a fetch by the debug line each one logs, which is the only
    // sign of them while they are blocked.
    auto waiting = [&] {
        std::size_t n = 0;
        for (const auto &line : logs.of("vx_launcher_lib::patcher::manifest"))
            n += line.starts_with("DEBUG Waiting for the fetch of ");
        return n;
    };

    constexpr std::size_t kChecks = 4;
    std::vector<std::future<dispatch::Reply>> checks;
    // The async policy matters: a deferred call would not start before get(), and the wait for the
    // joined checks would have nothing to count.
    for (std::size_t i = 0; i < kChecks; ++i)
        checks.push_back(
            std::async(std::launch::async, [&] { return remote(vt::kReleaseVersion); }));
    // Each check either joins the fetch under way or (without sharing) sends a request of its own.
    ASSERT_TRUE(vt::eventually([&] {
        // One of the four checks fetches and three wait for it. A second request also ends the
        // wait, so broken sharing shows up in the counts below and not as a timeout.
        return waiting() == kChecks - 1 || server.request_count("/updater/manifest.json") > 1;
    }));
    // Opened only after the others have joined; earlier, the first fetch could finish and a late
    // check would rightly start its own.
    gate->open_all();
    for (auto &check : checks)
        EXPECT_EQ(to_compact(ok(check.get())),
                  fmt::format(R"({{"filesValid":true,"missingFiles":0,"remoteVersion":"{}",)"
                              R"("state":"installed-current","totalFiles":2,"wrongSizeFiles":0}})",
                              vt::kReleaseVersion));
    EXPECT_EQ(server.request_count("/updater/manifest.json"), 1u);
    EXPECT_EQ(waiting(), kChecks - 1);

    // The result is shared only among checks that overlap: this later one raises the request count
    // to 2.
    EXPECT_EQ(ok(remote(vt::kReleaseVersion))["state"], "installed-current");
    EXPECT_EQ(server.request_count("/updater/manifest.json"), 2u);
}

// A manifest holding a name of 100,000 characters that does not parse: the reply quotes a short
// prefix of it, whether the channel's manifest is fetched or the installed one read from disk.
TEST_F(InstallChecks, AManifestWithAHugeBrokenNameGetsAShortErrorReply) {
    const std::string name(100000, 'n');
    // The quote is cut to 64 characters, the opening quotation mark and 63 letters, followed by an
    // ellipsis written as its three UTF-8 bytes.
    const std::string quoted = "last read: '\"" + std::string(63, 'n') + "\xE2\x80\xA6'";
    server.on("/updater/manifest.json",
              vt::Reply::ok(R"({"required":[{"name":")" + name + "\n\"}]}", "application/json"));
    auto error = Json::parse(error_text(remote(nullptr)));
    EXPECT_EQ(error["message"],
              "Failed to parse updater manifest: syntax error while parsing value - invalid "
              "string: control character U+000A (LF) must be escaped to \\u000A or \\n; " +
                  quoted + " at line 2 column 0");

    fs::create_directories(dir);
    // The text stops inside the channel string. The part before the name has 30 characters, and
    // with 100,000 letters the end of input is met at column 100031.
    vt::write_file(dir / ".manifest.json", R"({"schemaVersion":1,"channel":")" + name);
    const std::string parse_error = "Failed to parse manifest: syntax error while parsing value - "
                                    "invalid string: missing closing quote; " +
                                    quoted + " at line 1 column 100031";
    error =
        Json::parse(error_text(app.invoke("check_install_valid", {{"installPath", dir.string()}})));
    EXPECT_EQ(error["message"], parse_error);
    // start_verify carries the same shortened parser text, but in a plain sentence and not in a
    // JSON error object.
    EXPECT_EQ(error_text(
                  app.invoke("start_verify", {{"channel", "LIVE"}, {"installPath", dir.string()}})),
              "Failed to load manifest: [StagingCorrupt] " + parse_error);
}

TEST_F(InstallChecks, ValidateRemoteFilesListsMissingThenWrongSizeUpToTwenty) {
    Json expected = Json::array();
    for (int i = 0; i < 15; ++i)
        expected.push_back({{"path", fmt::format("m{:02}.bin", i)}, {"size", 1}});
    // Each of these files holds 3 bytes against an expected 2, so it is present with the wrong
    // size.
    for (int i = 0; i < 10; ++i) {
        auto path = fmt::format("w{:02}.bin", i);
        vt::write_file(dir / path, "two");
        expected.push_back({{"path", path}, {"size", 2}});
    }
    vt::write_file(dir / "ok.bin", "1");
    expected.push_back({{"path", "ok.bin"}, {"size", 1}});
    expected.push_back({{"path", "../ok.bin"}, {"size", 1}}); // never joined: missing
    // This is where "../ok.bin" would lead from the install folder, with the right size, so
    // joining the path would make the entry count as present.
    vt::write_file(app.root() / "ok.bin", "1");
    vt::LogCapture logs;

    auto reply = validate(expected, " " + dir.string() + " ");
    // The 15 absent m files and the refused "../ok.bin" make 16; with 10 wrong sizes and one good
    // file the total is 27.
    EXPECT_EQ(reply["missingFiles"], 16);
    EXPECT_EQ(reply["wrongSizeFiles"], 10);
    EXPECT_EQ(reply["totalFiles"], 27);
    EXPECT_EQ(reply["valid"], false);
    auto list = reply["missingList"];
    // Only the list is capped, at 20: the 16 missing names fill places 0 to 15 and leave four for
    // wrong sizes, w00.bin to w03.bin. "../ok.bin" was given last but stands before them, because
    // missing files are listed first.
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0], "m00.bin");
    EXPECT_EQ(list[15], "../ok.bin");
    EXPECT_EQ(list[16], "w00.bin");
    EXPECT_EQ(list[19], "w03.bin");
    // "Present" includes files of the wrong size: 27 less 16 missing gives 11.
    EXPECT_EQ(logs.of(kPatchLog),
              std::vector<std::string>{
                  "INFO Remote file validation: 11/27 present, 16 missing, 10 wrong size "
                  "(valid=false)"});

    // The w files are still in the folder, so files that are not expected do not spoil the result.
    EXPECT_EQ(
        to_compact(validate(Json::array({{{"path", "ok.bin"}, {"size", 1}}}))),
        R"({"missingFiles":0,"missingList":[],"totalFiles":1,"valid":true,"wrongSizeFiles":0})");
}

TEST_F(InstallChecks, ValidateRemoteFilesForAMissingFolder) {
    // Nothing is missing from an empty expectation, yet the result is not valid, because the
    // folder itself does not exist.
    EXPECT_EQ(
        to_compact(validate(Json::array(), (app.root() / "nowhere").string())),
        R"({"missingFiles":0,"missingList":[],"totalFiles":0,"valid":false,"wrongSizeFiles":0})");
    // The expected size is 0, which must not let an absent file pass as an empty one.
    Json expected = Json::array();
    for (int i = 0; i < 22; ++i)
        expected.push_back({{"path", fmt::format("f{:02}", i)}, {"size", 0}});
    auto reply = validate(expected, (app.root() / "nowhere").string());
    EXPECT_EQ(reply["missingFiles"], 22);
    EXPECT_EQ(reply["missingList"].size(), 20u);
    EXPECT_EQ(reply["missingList"][19], "f19");
}
