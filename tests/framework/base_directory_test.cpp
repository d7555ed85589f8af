// The folders the page may name through "path:resolve_directory".
#include "framework/base_directory.h"

#include <gtest/gtest.h>

namespace vx::framework {
namespace {

TEST(BaseDirectory, NamesTheUserFoldersAndRefusesOthers) {
    platform::UserDirs dirs;
    dirs.home = "/home/p";
    dirs.app_data = "/home/p/.local/share/com.vexmoor.launcher";
    dirs.app_log = "/home/p/.local/share/com.vexmoor.launcher/logs";
    EXPECT_EQ(base_directory(dirs, "home").value(), "/home/p");
    EXPECT_EQ(base_directory(dirs, "appData").value(), dirs.app_data);
    EXPECT_EQ(base_directory(dirs, "appLog").value(), dirs.app_log);
    EXPECT_EQ(base_directory(dirs, "appLocalData").error(), "the appLocalData folder is not known");
    EXPECT_EQ(base_directory(dirs, "../etc").error(), "unknown base directory: ../etc");
}

} // namespace
} // namespace vx::framework
