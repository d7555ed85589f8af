// Every path argument of the installation-management commands refuses a NUL character, which
// would otherwise cut the path short at the system call and name another file. The dispatcher
// refuses it as it reads the argument, before the body runs.
#include "tests/support/malformed_input.h"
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
        std::string key = "installPath";
    };
    for (const auto &c : std::vector<Case>{
             {"check_disk_space", {{"path", cut}, {"requiredBytes", 0}}, "path"},
             {"open_path", {{"path", cut}}, "path"},
             {"scan_install_extras", {{"installPath", cut}, {"channel", "live"}}},
             {"delete_install_files", {{"installPath", cut}, {"files", {"dxgi.dll"}}}},
             {"uninstall_channel", {{"channel", "LIVE"}, {"installPath", cut}}},
             {"cleanup_legacy_files", {{"installPath", cut}}},
             {"install_dxvk", {{"installPath", cut}}},
             {"remove_dxvk", {{"installPath", cut}}},
         }) {
        auto reply = app.invoke(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(Json::parse(reply.json), vt::nul_path_refusal(c.command, c.key, cut))
            << c.command;
    }
    EXPECT_TRUE(fs::exists(folder / "dxgi.dll"));
    EXPECT_TRUE(fs::exists(folder / "settings.json"));
}
