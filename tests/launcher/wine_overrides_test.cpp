// WINEDLLOVERRIDES for DXVK: merging with the player's own value, and a Windows client started
// through (a stand-in) Wine with and without the DLLs beside it.
#include "launcher/wine_overrides.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vx::testing;

// Checks the override text in two ways: by calling the merge on fixed values, and by starting a
// client and reading the environment it recorded. For the second, a test client named wine is the
// one found on PATH. Environments are compared before and after a DLL is written into the install
// folder, since that file is what adds the override.
TEST(WineOverrides, MergeKeepsOtherDllsAndReplacesTheDxvkOnes) {
    struct Case {
        std::optional<std::string> existing;
        std::string merged;
    };
    const std::string dxvk = "d3d9,d3d10core,d3d11,dxgi=n,b";
    // In the fifth case d3d9.dll and D3D11 go despite suffix and case, winmm=n stays, the empty
    // entry vanishes and the DXVK entry comes last.
    for (const auto &c : std::vector<Case>{
             {std::nullopt, dxvk},
             {"", dxvk},
             {"mscoree=", "mscoree=;" + dxvk},
             {"mscoree,mshtml=;d3d11=b", "mscoree,mshtml=;" + dxvk},
             {"d3d9.dll,winmm=n;;D3D11=b", "winmm=n;" + dxvk},
             {"dxgi=b", dxvk},
         }) {
        EXPECT_EQ(vx::launcher::merge_dll_overrides(c.existing), c.merged)
            << c.existing.value_or("(unset)");
    }
}

class WineLaunch : public ClientFixture {
protected:
    fs::path bin_ = test_.root() / "bin";

    WineLaunch() {
        install_test_client(bin_, "wine");
        // The MZ mark makes this a Windows program, which is started through wine.
        write_file(install_ / "DAZAvo.exe", std::string("MZ") + std::string(62, '\0'));
    }

    vx::Json started_env() {
        ScopedEnv path("PATH", bin_.string());
        auto pid = start("exit 0");
        auto record = client_record(install_, pid);
        EXPECT_TRUE(record);
        EXPECT_EQ((*record)["args"][0], (install_ / "DAZAvo.exe").string()) << "started by wine";
        return record ? (*record)["env"] : vx::Json();
    }
};

TEST_F(WineLaunch, DxvkDllsBesideTheClientAddTheOverride) {
    ScopedEnv player("WINEDLLOVERRIDES", "mscoree=;d3d11=b");
    EXPECT_EQ(started_env()["WINEDLLOVERRIDES"], "mscoree=;d3d11=b") << "no DLLs: left alone";

    // The content does not matter, only that the file is there.
    write_file(install_ / "d3d11.dll", "dxvk");
    EXPECT_EQ(started_env()["WINEDLLOVERRIDES"], "mscoree=;d3d9,d3d10core,d3d11,dxgi=n,b");
}

TEST_F(WineLaunch, WithoutAPlayerValueOnlyTheDxvkEntryIsSet) {
    ScopedEnv player("WINEDLLOVERRIDES", std::nullopt);
    EXPECT_FALSE(started_env().contains("WINEDLLOVERRIDES"));
    // One of the DLLs is enough to add the entry for all four.
    write_file(install_ / "dxgi.dll", "dxvk");
    EXPECT_EQ(started_env()["WINEDLLOVERRIDES"], "d3d9,d3d10core,d3d11,dxgi=n,b");
}
