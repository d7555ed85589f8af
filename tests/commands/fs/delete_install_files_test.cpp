// delete_install_files through the dispatcher: the unsafe forms, links that lead out, folders,
// absent files, and the per-entry report.
#include "platform/file_removal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

class DeleteInstallFiles : public ::testing::Test {
protected:
    vt::TestApp app;
    fs::path root = app.root() / "game";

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
    vt::write_file(root / "x", "x");
    vt::write_file(root / "a..b.txt", "x");
    vt::write_file(app.root() / "x", "outside");
    vt::LogCapture logs;
    Json unsafe = {"../x",         "a/../b",
                   "a..b.txt",     "/x",
                   "\\x",          "C:\\x",
                   "C:/x",         "\\\\server\\share\\x",
                   "\\\\?\\C:\\x", std::string("x\0y", 3)};
    auto result = remove(unsafe);
    EXPECT_EQ(result["removed"], Json::array());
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
    fs::create_symlink("loop", root / "loop");

    vt::LogCapture logs;
    auto result = remove(Json{"  sub\\file.txt ", "   ", "other.txt", "other.txt", "missing.bin",
                              "D:name", "folder", "link-out", "dir-out/secret.txt", "loop"});
    EXPECT_EQ(result.dump(),
              R"({"removed":["sub\\file.txt","other.txt","other.txt","missing.bin","D:name"],)"
              R"("failed":["folder","link-out","dir-out/secret.txt","loop"]})");
    EXPECT_FALSE(fs::exists(root / "sub/file.txt"));
    EXPECT_FALSE(fs::exists(root / "other.txt"));
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    EXPECT_TRUE(fs::is_symlink(root / "link-out"));
    EXPECT_EQ(vt::read_file(app.root() / "outside/secret.txt"), "secret");

    auto lines = logs.lines(kFsLog);
    auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("INFO delete_install_files: removed 'sub\\file.txt'"));
    EXPECT_TRUE(has("DEBUG delete_install_files: 'other.txt' already absent"));
    EXPECT_TRUE(
        has("WARN delete_install_files: rejecting 'link-out' — resolves outside install root"));
    EXPECT_TRUE(
        has("WARN delete_install_files: failed to remove 'folder': Is a directory (os error 21)"));
    EXPECT_EQ(lines.back(), "INFO delete_install_files: 5 removed, 4 failed in " + root.string());
}

TEST_F(DeleteInstallFiles, TheRootMustBeAnExistingFolder) {
    auto missing =
        app.invoke("delete_install_files",
                   Json{{"installPath", " " + (root / "none").string()}, {"files", {"a"}}});
    EXPECT_EQ(Json::parse(missing.json),
              "Install path does not exist: " + (root / "none").string());
    vt::write_file(root / "file", "x");
    auto file = app.invoke("delete_install_files",
                           Json{{"installPath", (root / "file").string()}, {"files", {"a"}}});
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(Json::parse(file.json), "Install path is not a folder: " + (root / "file").string());

    vt::LogCapture logs;
    EXPECT_EQ(remove(Json::array()).dump(), R"({"removed":[],"failed":[]})");
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{"INFO delete_install_files: 0 removed, 0 failed in " +
                                       root.string()});

    vt::write_file(root / "held.bin", "x");
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "held.bin" ? std::error_code(EBUSY, std::system_category())
                                             : std::error_code();
    });
    EXPECT_EQ(remove(Json{"held.bin"}).dump(), R"({"removed":[],"failed":["held.bin"]})");
}
