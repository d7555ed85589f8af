// delete_install_files through the dispatcher: the unsafe forms, links that lead out, folders,
// absent files, and the per-entry report; it and cleanup_legacy_files act only on a recorded or
// detected installation folder.
#include "platform/file_removal.h"
#include "state/state_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Each test starts with root recorded as the "live" installation, because the command refuses a
// folder that is neither recorded nor detected. The fixture only records the path; the folder
// comes into being when a test writes its first file below it.
class DeleteInstallFiles : public ::testing::Test {
protected:
    vt::TestApp app;
    // Reads app.root(), so it has to stay declared after app: members are initialised in
    // declaration order.
    fs::path root = app.root() / "game";

    DeleteInstallFiles() { record("live", root.string()); }

    // Adds or replaces one channel's path in the saved state. ASSERT_TRUE leaves only this helper,
    // so after a failed save the calling test or constructor still runs on, with the failure
    // noted.
    void record(const std::string &channel, const std::string &path) {
        auto saved = state::update_local_state(
            app.app(), [&](state::LocalState &s) { s.install_paths[channel] = path; });
        ASSERT_TRUE(saved) << saved.error();
    }

    // Without a path the call goes to root. A refused call is noted as a failure and gives a null
    // Json rather than the error string, because indexing a JSON string by key would throw in the
    // middle of the test.
    Json remove(const Json &files, std::optional<std::string> path = std::nullopt) {
        auto reply =
            app.invoke("delete_install_files",
                       Json{{"installPath", path.value_or(root.string())}, {"files", files}});
        EXPECT_TRUE(reply.ok) << reply.json;
        return reply.ok ? Json::parse(reply.json) : Json();
    }
};

} // namespace

TEST_F(DeleteInstallFiles, UnsafeFormsAreRefusedAndNothingIsTouched) {
    // These files are what a careless reading of the list would hit: "/x" with its slash stripped
    // lands on root/x, and "../x" names the x beside root.
    vt::write_file(root / "x", "x");
    vt::write_file(root / "a..b.txt", "x");
    vt::write_file(app.root() / "x", "outside");
    vt::LogCapture logs;
    // 'a..b.txt' is an ordinary file name, yet it has to be refused too, so two dots count even
    // inside a name. The last entry is built with an explicit length of 3 to keep the NUL; as a
    // plain literal it would end at "x", a file that exists here.
    Json unsafe = {"../x",         "a/../b",
                   "a..b.txt",     "/x",
                   "\\x",          "C:\\x",
                   "C:/x",         "\\\\server\\share\\x",
                   "\\\\?\\C:\\x", std::string("x\0y", 3)};
    auto result = remove(unsafe);
    EXPECT_EQ(result["removed"], Json::array());
    // Equal sizes, together with the empty removed list, show that each entry was refused and none
    // was dropped silently.
    EXPECT_EQ(result["failed"].size(), unsafe.size());
    EXPECT_EQ(result["failed"][0], "../x");
    EXPECT_TRUE(fs::exists(root / "x"));
    EXPECT_TRUE(fs::exists(root / "a..b.txt"));
    EXPECT_TRUE(fs::exists(app.root() / "x"));
    EXPECT_EQ(logs.lines(kFsLog).front(),
              "WARN delete_install_files: rejecting unsafe path '../x'");
}

TEST_F(DeleteInstallFiles, RemovesFilesAndReportsEachEntry) {
    vt::write_file(root / "sub/file.txt", "x");
    vt::write_file(root / "other.txt", "x");
    vt::write_file(root / "D:name", "x"); // not a drive here: an ordinary name inside the folder
    fs::create_directories(root / "folder");
    vt::write_file(app.root() / "outside/secret.txt", "secret");
    fs::create_symlink(app.root() / "outside/secret.txt", root / "link-out");
    fs::create_directory_symlink(app.root() / "outside", root / "dir-out");
    // The link points to itself, so resolving it fails with an error other than "not found". It
    // must therefore be reported as failed and not pass for an absent file.
    fs::create_symlink("loop", root / "loop");

    vt::LogCapture logs;
    // Ten entries go in and nine come out: the blank one is skipped and appears in neither list.
    // Outer spaces are trimmed and a backslash separates folders, but the report keeps the
    // backslash as it was sent.
    auto result = remove(Json{"  sub\\file.txt ", "   ", "other.txt", "other.txt", "missing.bin",
                              "D:name", "folder", "link-out", "dir-out/secret.txt", "loop"});
    // An absent file counts as removed, which is why the repeated 'other.txt' and 'missing.bin'
    // stand in the first list. Both lists keep the order of the request.
    EXPECT_EQ(result.dump(),
              R"({"removed":["sub\\file.txt","other.txt","other.txt","missing.bin","D:name"],)"
              R"("failed":["folder","link-out","dir-out/secret.txt","loop"]})");
    EXPECT_FALSE(fs::exists(root / "sub/file.txt"));
    EXPECT_FALSE(fs::exists(root / "other.txt"));
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    // is_symlink looks at the link itself, so this shows that the link was left and not merely
    // that its target still exists.
    EXPECT_TRUE(fs::is_symlink(root / "link-out"));
    EXPECT_EQ(vt::read_file(app.root() / "outside/secret.txt"), "secret");

    auto lines = logs.lines(kFsLog);
    auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("INFO delete_install_files: removed 'sub\\file.txt'"));
    // Comes from the second 'other.txt'; the first one had already deleted the file.
    EXPECT_TRUE(has("DEBUG delete_install_files: 'other.txt' already absent"));
    EXPECT_TRUE(
        has("WARN delete_install_files: rejecting 'link-out' — resolves outside install root"));
    EXPECT_TRUE(
        has("WARN delete_install_files: failed to remove 'folder': Is a directory (os error 21)"));
    // The 5 includes the two entries that were already absent; only three files were really
    // deleted (sub/file.txt, other.txt and D:name).
    EXPECT_EQ(lines.back(), "INFO delete_install_files: 5 removed, 4 failed in " + root.string());
}

// Neither bad path is recorded, yet the errors speak of existence and kind, so those checks come
// before the one for a known installation. The first path also has a leading space, which the
// message no longer shows.
TEST_F(DeleteInstallFiles, TheRootMustBeAnExistingFolder) {
    auto missing =
        app.invoke("delete_install_files",
                   Json{{"installPath", " " + (root / "none").string()}, {"files", {"a"}}});
    EXPECT_EQ(Json::parse(missing.json),
              "Install path does not exist: " + (root / "none").string());
    // Writing this file also creates root, which the later calls with root as the install path
    // depend on.
    vt::write_file(root / "file", "x");
    auto file = app.invoke("delete_install_files",
                           Json{{"installPath", (root / "file").string()}, {"files", {"a"}}});
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(Json::parse(file.json), "Install path is not a folder: " + (root / "file").string());

    vt::LogCapture logs;
    // An empty list is no error: the reply has two empty lists and the summary line is still
    // logged.
    EXPECT_EQ(remove(Json::array()).dump(), R"({"removed":[],"failed":[]})");
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{"INFO delete_install_files: 0 removed, 0 failed in " +
                                       root.string()});

    vt::write_file(root / "held.bin", "x");
    // Makes the removal of held.bin fail as a busy file would; the default error_code for other
    // names means no error. The failure is reported for that entry and the call as a whole still
    // succeeds.
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "held.bin" ? std::error_code(EBUSY, std::system_category())
                                             : std::error_code();
    });
    EXPECT_EQ(remove(Json{"held.bin"}).dump(), R"({"removed":[],"failed":["held.bin"]})");
}

TEST_F(DeleteInstallFiles, BothRemovalsActOnlyOnARecordedOrDetectedInstallationFolder) {
    auto home = *app.app().home_dir();
    vt::write_file(home / ".ssh/authorized_keys", "key");
    vt::write_file(home / "settings.json", "{}");
    // Holds the game's executable but is neither recorded nor named by an older launcher, so the
    // executable alone must not be enough to allow a removal.
    auto unknown = app.root() / "Games/Unrecorded";
    vt::write_file(unknown / "DAZAvo.exe", "MZ");
    vt::write_file(unknown / "settings.json", "{}");
    // An older launcher's installation, found through its channel folder, and one recorded under
    // another spelling of its path (a link to it, a trailing slash).
    auto legacy = app.root() / "old-launcher/TC";
    vt::write_file(legacy / "DAZAvo.exe", "MZ");
    vt::write_file(legacy / "settings.json", "{}");
    vt::write_file(legacy / "extra.txt", "x");
    // This "path=" line is the only thing that ties the legacy folder to an installation; the
    // folder is never put into the saved state.
    vt::write_file(app.roaming_dir() / "Vexmoor/tc/installDirectory.cfg",
                   "path=" + legacy.string() + "\n");
    vt::write_file(root / "settings.json", "{}");
    vt::write_file(root / "extra.txt", "x");
    fs::create_directory_symlink(root, app.root() / "game-link");
    // Replaces the entry made by the constructor, so root is now known only through the link with
    // a trailing slash. The loop below passes the plain path, which matches only if both spellings
    // are resolved to the same folder.
    record("live", (app.root() / "game-link").string() + "/");

    // Runs both commands on the same folder, since they share the rule and the reason and differ
    // only in the verb of the message. The file names sent are ones that exist in the refused
    // folders, so a missed refusal would show as a lost file.
    auto refused = [&](const fs::path &folder, const std::string &reason) {
        for (const auto &[command, action, args] :
             std::vector<std::tuple<std::string, std::string, Json>>{
                 {"delete_install_files", "delete files in",
                  Json{{"installPath", folder.string()},
                       {"files", {".ssh/authorized_keys", "settings.json"}}}},
                 {"cleanup_legacy_files", "clean up", Json{{"installPath", folder.string()}}}})
            EXPECT_EQ(error_text(app.invoke(command, args)),
                      "Refusing to " + action + " " + folder.string() + ": " + reason)
                << command;
    };
    refused(home,
            "it is or contains a system, home or launcher data folder (" + home.string() + ")");
    refused(unknown, "it is neither a recorded installation folder nor one found from an older "
                     "launcher");
    record("home", home.string()); // a recorded home folder is still the home folder
    refused(home,
            "it is or contains a system, home or launcher data folder (" + home.string() + ")");
    EXPECT_EQ(vt::read_file(home / ".ssh/authorized_keys"), "key");
    EXPECT_TRUE(fs::exists(home / "settings.json"));
    EXPECT_TRUE(fs::exists(unknown / "settings.json"));

    // The two accepted folders, one detected and one recorded. Each loses extra.txt by request and
    // then settings.json by cleanup, which picks its names itself.
    for (const auto &folder : {legacy, root}) {
        EXPECT_EQ(remove(Json{"extra.txt"}, folder.string()).dump(),
                  R"({"removed":["extra.txt"],"failed":[]})");
        auto cleaned = app.invoke("cleanup_legacy_files", Json{{"installPath", folder.string()}});
        EXPECT_EQ(cleaned.json, R"({"removed":["settings.json"],"failed":[]})");
    }
    EXPECT_TRUE(fs::exists(legacy / "DAZAvo.exe"));
}
