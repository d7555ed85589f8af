// inspect_legacy_appdata, cleanup_legacy_appdata and cleanup_legacy_files through the dispatcher:
// the fixed names, the launcher's own files spared, installations spared, failures by name.
#include "commands/fs/legacy_appdata.h"
#include "platform/file_removal.h"
#include "state/state_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_mounts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// For calls that should succeed. A refusal is noted as a failure, but its text is still parsed and
// returned.
Json ok(const dispatch::Reply &reply) {
    EXPECT_TRUE(reply.ok) << reply.json;
    return Json::parse(reply.json);
}

// For lists whose order the tests do not rely on; both sides are then compared in sorted order.
std::vector<std::string> sorted(const Json &list) {
    auto out = list.get<std::vector<std::string>>();
    std::sort(out.begin(), out.end());
    return out;
}

// The leftovers lie in the same folder as the launcher's own files, so each cleanup here has to
// pick by name and kind and can never take the whole folder. The folder is not created until a
// test writes into it.
class LegacyAppData : public ::testing::Test {
protected:
    vt::TestApp app;
    fs::path stable = app.roaming_dir() / "Vexmoor";

    // Mixes real leftovers (LIVE, login, CrashLog.txt) with near misses: the launcher's own files,
    // right names of the wrong kind, and folders whose names are not on the list.
    void seed() {
        for (auto own : {"launcher-state.json", "launcher-auth.json", "launcher-write-probe.tmp"})
            vt::write_file(stable / own, "own");
        vt::write_file(stable / "LIVE/settings.cfg", "x");
        fs::create_directories(stable / "login");
        vt::write_file(stable / "CrashLog.txt", "crash");
        vt::write_file(stable / "live", "a file named live"); // on a case-sensitive system
        fs::create_directories(stable / "crashlog.txt");      // a folder, not the log
        fs::create_directories(stable / "test");
        fs::create_directories(stable / "other");
    }
};

} // namespace

TEST_F(LegacyAppData, InspectListsOnlyTheLeftoversByName) {
    // Before seed the stable folder is empty or absent, which is a normal answer and not an error.
    EXPECT_EQ(ok(app.invoke("inspect_legacy_appdata")).dump(), R"({"items":[],"present":false})");
    seed();
    auto report = ok(app.invoke("inspect_legacy_appdata"));
    EXPECT_EQ(report["present"], true);
    std::vector<std::string> found;
    for (const auto &item : report["items"]) {
        EXPECT_EQ(item.begin().key(), "name");
        EXPECT_EQ(item["path"], (stable / item["name"].get<std::string>()).string());
        // Joins name and kind so that one sorted comparison covers both. Upper case sorts before
        // lower case, hence CrashLog.txt, LIVE, login.
        found.push_back(item["name"].get<std::string>() + ":" + item["kind"].get<std::string>());
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"CrashLog.txt:file", "LIVE:dir", "login:dir"}));
}

TEST_F(LegacyAppData, CleanupRemovesTheLeftoversAndSparesTheLaunchersFiles) {
    auto empty = ok(app.invoke("cleanup_legacy_appdata"));
    EXPECT_EQ(empty.dump(), R"({"removed":[],"failed":[]})");

    seed();
    vt::LogCapture logs;
    auto result = ok(app.invoke("cleanup_legacy_appdata"));
    EXPECT_EQ(sorted(result["removed"]),
              (std::vector<std::string>{"CrashLog.txt", "LIVE", "login"}));
    EXPECT_TRUE(result["failed"].empty());
    // Besides the launcher's files, this covers "live" as a file and "crashlog.txt" as a folder: a
    // name that matches regardless of case is still spared when its kind is wrong.
    for (auto kept : {"launcher-state.json", "launcher-auth.json", "launcher-write-probe.tmp",
                      "live", "crashlog.txt", "test", "other"})
        EXPECT_TRUE(fs::exists(stable / kept)) << kept;
    EXPECT_FALSE(fs::exists(stable / "LIVE"));
    auto lines = logs.lines(kFsLog);
    EXPECT_EQ(lines.back(), "INFO cleanup_legacy_appdata: 3 removed, 0 failed");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "INFO cleanup_legacy_appdata: removed login (dir)"),
        lines.end());
}

TEST_F(LegacyAppData, InstallationsAndUnremovableEntriesAreReportedAsFailed) {
    // The older launcher's own Live folder adopted as an installation, a leftover folder that
    // holds a recorded installation, one inside a recorded installation, and one that holds the
    // game without being recorded.
    vt::write_file(stable / "Live/DAZAvo.exe", "MZ");
    vt::write_file(stable / "tc/game/DAZAvo.exe", "MZ");
    vt::write_file(stable / "dev/cfg.ini", "x");
    vt::write_file(stable / "launcher/x.txt", "x");
    vt::write_file(stable / "login/x.txt", "x");
    vt::write_file(stable / "crashlog.txt", "held");
    // dev holds nothing but cfg.ini, so only this record protects it, and only if the backslash is
    // read as a separator. For tc the record names a folder further down, and the whole leftover
    // has to stay because of it.
    auto saved = state::update_local_state(app.app(), [&](state::LocalState &s) {
        s.install_paths["live"] = (stable / "Live").string();
        s.install_paths["tc"] = (stable / "tc/game").string();
        s.install_paths["dev"] = stable.string() + "\\dev"; // backslash: same folder
    });
    ASSERT_TRUE(saved) << saved.error();
    // No record mentions this folder; the executable in it is the only sign of an installation.
    vt::write_file(stable / "launcher/DAZAvo.exe", "MZ"); // unrecorded game

    // Lets crashlog.txt pass the checks by name and kind and then fail at the removal itself, with
    // the error a busy file gives.
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "crashlog.txt" ? std::error_code(EBUSY, std::system_category())
                                                 : std::error_code();
    });
    vt::LogCapture logs;
    auto result = ok(app.invoke("cleanup_legacy_appdata"));
    // The entries that fail do not stop the run: login is still removed.
    EXPECT_EQ(sorted(result["removed"]), std::vector<std::string>{"login"});
    EXPECT_EQ(sorted(result["failed"]),
              (std::vector<std::string>{"Live", "crashlog.txt", "dev", "launcher", "tc"}));
    EXPECT_TRUE(fs::exists(stable / "Live/DAZAvo.exe"));
    EXPECT_TRUE(fs::exists(stable / "tc/game/DAZAvo.exe"));
    EXPECT_TRUE(fs::exists(stable / "dev/cfg.ini"));
    EXPECT_TRUE(fs::exists(stable / "launcher/x.txt"));
    EXPECT_EQ(logs.lines(kFsLog).back(), "INFO cleanup_legacy_appdata: 1 removed, 5 failed");
    auto text = logs.all_text();
    // The reason is part of the log line only; the reply carries just the name.
    EXPECT_NE(text.find("WARN cleanup_legacy_appdata: failed to remove Live (dir): it holds a game "
                        "installation (DAZAvo.exe)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WARN cleanup_legacy_appdata: failed to remove crashlog.txt (file): Device "
                        "or resource busy (os error 16)"),
              std::string::npos);
}

// The bind mount shows the elsewhere folder inside a leftover, so a plain recursive delete would
// go through it and destroy files that lie outside.
TEST_F(LegacyAppData, AMountInsideALeftoverIsLeftAndReported) {
    vt::write_file(app.root() / "elsewhere/kept.txt", "kept");
    vt::write_file(stable / "login/x.txt", "x");
    fs::create_directories(stable / "login/mnt");
    // A second leftover with nothing in the way, to show that the other entries are still removed
    // when login fails.
    fs::create_directories(stable / "dev");
    vt::LogCapture logs;
    auto refusal = vt::in_private_mounts([&] {
        ASSERT_EQ(vt::bind_mount(app.root() / "elsewhere", stable / "login/mnt"), "");
        // Called here: the mount is seen only by this thread.
        auto result = commands::fs::cleanup_legacy_appdata(app.app());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->removed, std::vector<std::string>{"dev"});
        EXPECT_EQ(result->failed, std::vector<std::string>{"login"});
        // Has to be read in here, since the mounted content is not visible at this path outside
        // the private mounts.
        EXPECT_EQ(vt::read_file(stable / "login/mnt/kept.txt"), "kept");
    });
    // An empty string means that the mounts were set up and the body ran; otherwise the checks
    // inside prove nothing.
    ASSERT_EQ(refusal, "") << "this test mounts file systems: run it as root";
    EXPECT_EQ(vt::read_file(app.root() / "elsewhere/kept.txt"), "kept");
    // The removal was partial: login is reported as failed, yet what lay beside the mount is gone.
    EXPECT_FALSE(fs::exists(stable / "login/x.txt"));
    EXPECT_NE(logs.all_text().find("WARN cleanup_legacy_appdata: failed to remove login (dir): " +
                                   (stable / "login/mnt").string() +
                                   " lies on another file system and was left in place"),
              std::string::npos)
        << logs.all_text();
}

TEST_F(LegacyAppData, WithoutAStableFolderNameTheCleanupFails) {
    // The byte 0xff is not valid UTF-8, so the variable is set but gives no usable folder name.
    // Inspecting then finds nothing, while the cleanup fails with the same message as for a
    // variable that is not set. The override comes after app is built, so the value is read at the
    // time of the call.
    vt::ScopedEnv appdata("APPDATA", std::string("\xff"));
    EXPECT_EQ(ok(app.invoke("inspect_legacy_appdata")).dump(), R"({"items":[],"present":false})");
    auto reply = app.invoke("cleanup_legacy_appdata");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("APPDATA environment variable not set")");
}

TEST(CleanupLegacyFiles, RemovesOnlyTheSixOlderFiles) {
    vt::TestApp app;
    auto install = app.root() / "game";
    vt::write_file(install / "DAZAvo.exe", "MZ");
    vt::write_file(install / "settings.json", "{}");
    vt::write_file(install / "other.dat", "x");
    // The record is needed because the cleanup refuses a folder that is not a known installation.
    ASSERT_TRUE(state::update_local_state(
        app.app(), [&](state::LocalState &s) { s.install_paths["live"] = install.string(); }));
    vt::LogCapture logs;
    auto result = ok(app.invoke("cleanup_legacy_files", Json{{"installPath", install.string()}}));
    // The names that are absent appear in neither list, unlike in delete_install_files, where an
    // absent file counts as removed.
    EXPECT_EQ(result.dump(), R"({"removed":["settings.json"],"failed":[]})");
    EXPECT_TRUE(fs::exists(install / "DAZAvo.exe"));
    EXPECT_TRUE(fs::exists(install / "other.dat"));
    EXPECT_EQ(logs.lines(kFsLog),
              (std::vector<std::string>{
                  "INFO cleanup_legacy_files: removed 'settings.json' from " + install.string(),
                  "INFO cleanup_legacy_files: 1 removed, 0 failed in " + install.string()}));

    // A folder of such a name, a file held open, and a name that cannot be looked at (a loop of
    // links: not "absent") all fail.
    fs::create_directories(install / "KRUDProfCalc.dat");
    vt::write_file(install / "DAZAvo_Setup.exe", "MZ");
    // The target is relative to the folder of the link, so the link leads to itself.
    fs::create_symlink("launcher_config.cfg", install / "launcher_config.cfg");
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "DAZAvo_Setup.exe"
                   ? std::error_code(EBUSY, std::system_category())
                   : std::error_code();
    });
    // settings.json went in the first call and is not mentioned again. The text is compared
    // unsorted, so the names must be handled in a fixed order and not in that of a folder listing.
    result = ok(app.invoke("cleanup_legacy_files", Json{{"installPath", install.string()}}));
    EXPECT_EQ(
        result.dump(),
        R"({"removed":[],"failed":["KRUDProfCalc.dat","DAZAvo_Setup.exe","launcher_config.cfg"]})");
}
