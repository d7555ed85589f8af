// The roaming data folder that stands in for %APPDATA%.
#include "platform/user_dirs.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

using vx::testing::ScopedEnv;

// Each block sets or clears variables through ScopedEnv for its own scope and checks which one
// decides the folder: APPDATA, then XDG_DATA_HOME, then HOME with .local/share appended.
TEST(RoamingDataDir, AppdataFirstThenXdgDataHome) {
    {
        ScopedEnv appdata("APPDATA", "/srv/roaming");
        EXPECT_EQ(vx::platform::roaming_data_dir(), std::filesystem::path("/srv/roaming"));
    }
    {
        // The bytes 0xFF and 0xFE never occur in UTF-8; a set but unreadable APPDATA must give no
        // folder, not one from the next variable.
        ScopedEnv appdata("APPDATA", std::string("/srv/\xff\xfe"));
        EXPECT_EQ(vx::platform::roaming_data_dir(), std::nullopt) << "set but not UTF-8 text";
    }
    {
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
        EXPECT_EQ(vx::platform::roaming_data_dir(), std::filesystem::path("/srv/xdg"));
    }
    {
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(vx::platform::roaming_data_dir(), std::filesystem::path("/home/player/.local/share"));
    }
}
