// open_path through the dispatcher, with the desktop's default folder handler replaced by a
// recording script: folders open, files and missing paths are refused.
#include "tests/support/folder_handler.h"
#include "tests/support/malformed_input.h"
#include "tests/support/test_app.h"
#include "tests/support/test_client.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Opens a folder and answers why that failed, or "".
std::string open_a_folder() {
    vt::TestApp app;
    vt::RecordingFolderHandler handler(app.root() / "desktop");
    auto folder = app.root() / "Game Folder";
    vt::write_file(folder / "DAZAvo.exe", "MZ");
    auto reply = app.invoke("open_path", Json{{"path", folder.string()}});
    if (!reply.ok || reply.json != "null")
        return "open_path answered " + reply.json;
    if (!vt::eventually([&] { return handler.recorded() == folder.string() + "\n"; }))
        return "the handler was given: " + handler.recorded();
    return "";
}

} // namespace

TEST(OpenPath, OpensFoldersOnly) {
    // GIO keeps the desktop's handlers of its first use: the opening runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vt::exit_with(open_a_folder()), ::testing::ExitedWithCode(0), "");

    vt::TestApp app;
    auto folder = app.root() / "Game Folder";
    vt::write_file(folder / "DAZAvo.exe", "MZ");
    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", (folder / "DAZAvo.exe").string()}})),
              "Only folders can be opened: " + (folder / "DAZAvo.exe").string());
    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", "https://vexmoor.example/"}})),
              "Path does not exist: https://vexmoor.example/");
    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", ""}})), "Path does not exist: ");
    EXPECT_EQ(
        error_text(app.invoke("open_path", Json{{"path", folder.string() + std::string(1, '\0')}})),
        vx::testing::nul_path_refusal("open_path", "path", folder.string() + std::string(1, '\0')));
}
