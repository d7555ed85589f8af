// Every path argument of the installation-management commands refuses a NUL character, which
// would otherwise cut the path short at the system call and name another file.
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

TEST(PagePaths, ANulCharacterIsRefusedByEveryCommand) {
    vt::TestApp app;
    auto folder = app.root() / "game";
    vt::write_file(folder / "DAZAvo.exe", "MZ");
    vt::write_file(folder / "dxgi.dll", "x");
    vt::write_file(folder / "settings.json", "{}");
    const std::string cut = folder.string() + std::string(1, '\0') + "/elsewhere";

    struct Case {
        std::string command;
        Json args;
    };
    for (const auto &c : std::vector<Case>{
             {"check_disk_space", {{"path", cut}, {"requiredBytes", 0}}},
             {"open_path", {{"path", cut}}},
             {"scan_install_extras", {{"installPath", cut}, {"channel", "live"}}},
             {"delete_install_files", {{"installPath", cut}, {"files", {"dxgi.dll"}}}},
             {"uninstall_channel", {{"channel", "LIVE"}, {"installPath", cut}}},
             {"cleanup_legacy_files", {{"installPath", cut}}},
             {"install_dxvk", {{"installPath", cut}}},
             {"remove_dxvk", {{"installPath", cut}}},
         }) {
        auto reply = app.invoke(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.json, R"("Path contains a NUL character")") << c.command;
    }
    EXPECT_TRUE(fs::exists(folder / "dxgi.dll"));
    EXPECT_TRUE(fs::exists(folder / "settings.json"));
}
