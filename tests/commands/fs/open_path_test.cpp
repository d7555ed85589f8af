// open_path through the dispatcher, with the desktop's default folder handler replaced by a
// recording script: folders open, files and missing paths are refused.
#include "tests/support/scoped_env.h"
#include "tests/support/malformed_input.h"
#include "tests/support/test_app.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

std::string error_text(const dispatch::Reply &reply) {
    EXPECT_FALSE(reply.ok) << reply.json;
    return Json::parse(reply.json).get<std::string>();
}

} // namespace

TEST(OpenPath, OpensFoldersOnly) {
    vt::TempDir desktop;
    auto record = desktop / "opened.txt";
    auto script = desktop / "open-folder.sh";
    vt::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    vt::write_file(desktop / "data/applications/vx-test-folder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Folder\nExec=" + script.string() +
                       " %f\nMimeType=inode/directory;\n");
    vt::write_file(desktop / "config/mimeapps.list",
                   "[Default Applications]\ninode/directory=vx-test-folder.desktop\n");
    vt::ScopedEnv data("XDG_DATA_HOME", (desktop / "data").string());
    vt::ScopedEnv dirs("XDG_DATA_DIRS", (desktop / "none").string());
    vt::ScopedEnv config("XDG_CONFIG_HOME", (desktop / "config").string());

    vt::TestApp app;
    auto folder = app.root() / "Game Folder";
    vt::write_file(folder / "DAZAvo.exe", "MZ");

    auto reply = app.invoke("open_path", Json{{"path", folder.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    ASSERT_TRUE(vt::eventually([&] { return fs::exists(record); }));
    EXPECT_TRUE(vt::eventually([&] { return vt::read_file(record) == folder.string() + "\n"; }))
        << vt::read_file(record);

    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", (folder / "DAZAvo.exe").string()}})),
              "Only folders can be opened: " + (folder / "DAZAvo.exe").string());
    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", "https://vexmoor.example/"}})),
              "Path does not exist: https://vexmoor.example/");
    EXPECT_EQ(error_text(app.invoke("open_path", Json{{"path", ""}})), "Path does not exist: ");
    EXPECT_EQ(
        error_text(app.invoke("open_path", Json{{"path", folder.string() + std::string(1, '\0')}})),
        vx::testing::nul_path_refusal("open_path", "path", folder.string() + std::string(1, '\0')));
}
