// dazavo.cfg, dazavo_login.cfg and user.cfg as the launcher writes them before a client start.
#include "launcher/client_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vx::launcher;
using vx::testing::LogCapture;
using vx::testing::LogEntry;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;
using Level = spdlog::level::level_enum;

namespace {
// Log target the captured entries are filtered by, so lines logged elsewhere cannot upset the
// exact comparisons below.
constexpr std::string_view kClientConfigLog = "vx_launcher_lib::launcher::process";
}

// The second call finds a file with different content and must keep it: existence alone decides,
// not whether the includes are still there.
TEST(DazavoCfg, IsCreatedWhenMissingAndNeverChangedAfterwards) {
    TempDir dir;
    LogCapture log;
    const std::string folder = dir.path().string();
    ASSERT_TRUE(ensure_dazavo_cfg(folder));
    auto bytes = read_file(dir / "dazavo.cfg");
    EXPECT_EQ(bytes, ".include \"dazavo_login.cfg\"\r\n.include \"dazavo_live.cfg\"\r\n"
                     ".include \"dazavo_preload.cfg\"\r\n.include \"options.cfg\"\r\n"
                     ".include \"user.cfg\"\r\n");
    // Five lines of 13 fixed characters each (.include, a space, two quotes, CR LF) make 65, and
    // the names add 16+15+18+11+8 = 68, so 133. A lone LF or a byte order mark would change the
    // sum.
    EXPECT_EQ(bytes.size(), 133u);

    write_file(dir / "dazavo.cfg", "edited by the player");
    ASSERT_TRUE(ensure_dazavo_cfg(folder));
    EXPECT_EQ(read_file(dir / "dazavo.cfg"), "edited by the player");
    // Comparing the whole list also proves that the second call, which wrote nothing, logged
    // nothing to this target.
    EXPECT_EQ(log.entries(kClientConfigLog),
              (std::vector<LogEntry>{
                  {std::string(kClientConfigLog), Level::info, "Created missing dazavo.cfg in " + folder}}));
}

TEST(DazavoCfg, AMissingFolderFailsAndIsNotCreated) {
    TempDir dir;
    auto folder = dir / "missing";
    auto result = ensure_dazavo_cfg(folder.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to write dazavo.cfg: No such file or directory (os error 2)");
    // The error must come from the failed write itself; creating the folder on the way would hide
    // a wrong install path.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(LoginCfg, IsRewrittenWholeOnEveryCall) {
    TempDir dir;
    LogCapture log;
    // The old file holds a key the writer does not produce, so its absence afterwards shows that
    // nothing is merged from earlier content.
    write_file(dir / "dazavo_login.cfg", "[ClientGame]\r\nloginServerAddress0=old\r\nextra=1\r\n");
    ASSERT_TRUE(write_login_cfg(dir.path().string(), "login.vexmoor.example", 44453, 10));
    EXPECT_EQ(
        read_file(dir / "dazavo_login.cfg"),
        "[ClientGame]\r\nloginServerAddress0=login.vexmoor.example\r\nloginServerPort0=44453\r\n"
        "freeChaseCameraMaximumZoom=10\r\n");
    // Boundary values are passed through without a range check. 4294967295 is the largest 32-bit
    // unsigned number and would come out as -1 if it were formatted as signed.
    ASSERT_TRUE(write_login_cfg(dir.path().string(), "127.0.0.1", 0, 4294967295u));
    EXPECT_EQ(read_file(dir / "dazavo_login.cfg"),
              "[ClientGame]\r\nloginServerAddress0=127.0.0.1\r\nloginServerPort0=0\r\n"
              "freeChaseCameraMaximumZoom=4294967295\r\n");
    auto lines = log.entries(kClientConfigLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message,
              "Wrote dazavo_login.cfg: host=login.vexmoor.example, port=44453, zoom=10");
    EXPECT_EQ(lines[0].level, Level::info);
}

TEST(LoginCfg, RefusesAHostThatWouldAddLinesAndKeepsTheOldFile) {
    TempDir dir;
    write_file(dir / "dazavo_login.cfg", "previous");
    // A line break would end the loginServerAddress0 line and let the rest of the host become a
    // setting of its own. A trailing CR counts too. The NUL case needs the explicit length 3,
    // because building the string from the literal alone would stop at "h".
    for (std::string host : {std::string("h\r\nvilkChatPipe=1"), std::string("h\nx=1"),
                             std::string("h\r"), std::string("h\0x", 3)}) {
        auto result = write_login_cfg(dir.path().string(), host, 1, 1);
        ASSERT_FALSE(result);
        EXPECT_EQ(
            result.error(),
            "Failed to write dazavo_login.cfg: the login host must not contain line breaks or NUL");
        // Checked after each host, so a refusal has to happen before the file is opened for
        // writing; a truncated file would fail here.
        EXPECT_EQ(read_file(dir / "dazavo_login.cfg"), "previous");
    }
    // This host is acceptable, so the call gets as far as the write, and the error carries the
    // system's text instead of the host rule.
    auto missing = write_login_cfg((dir / "missing").string(), "h", 1, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Failed to write dazavo_login.cfg: No such file or directory (os error 2)");
}

TEST(UserCfg, KeepsThePlayersLinesAndSetsOrClearsTheFlag) {
    struct Case {
        const char* name;
        std::optional<std::string> before; // none: no file
        // The cases place the switch between 14, which clears the flag, and 15, which sets it; the
        // largest value used is 4000000000, beyond the signed 32-bit range.
        std::uint32_t level;
        std::string after;
    };
    // Expected only where no line is left to write: no file, an empty file, or a file that held
    // nothing but the flag line.
    const std::string header = "# user.cfg - your RUD client settings. Safe to edit.\r\n";
    const std::string flagged = "[ClientGame]\r\n\t0fd345d9 = true\r\n";
    // A flag line is optional blanks, the key in any letter case, optional blanks and "="; without
    // the "=" or with other text before the key, the line is the player's and stays. Only flag
    // lines are removed, never the section line above them, so flagged at level 14 leaves
    // "[ClientGame]" and at level 15 gains a second one. In the Unicode case the literal is split
    // before "0fd345d9", since those hex digits would otherwise be read as part of the \xA0
    // escape.
    std::vector<Case> cases = {
        {"missing, level 0", std::nullopt, 0, header},
        {"missing, level 15", std::nullopt, 15, flagged},
        {"empty, level 14", "", 14, header},
        {"LF ends become CR LF", "a=1\n# note\n\n  [S]  \n", 0, "a=1\r\n# note\r\n\r\n  [S]  \r\n"},
        {"last line without break", "a=1\r\nb=2", 0, "a=1\r\nb=2\r\n"},
        {"a lone CR stays inside a line", "a=1\rb=2\n", 0, "a=1\rb=2\r\n"},
        {"hand-written flag lines go", "0FD345D9=false\n   0fd345d9 = true\n\t0Fd345D9\t=\nkeep\n",
         0, "keep\r\n"},
        {"look-alikes stay", "# 0fd345d9 = true\nx 0fd345d9 = 1\n0fd345d9\n0fd345d9x = 1\n", 0,
         "# 0fd345d9 = true\r\nx 0fd345d9 = 1\r\n0fd345d9\r\n0fd345d9x = 1\r\n"},
        {"Unicode blanks before the flag",
         "\xE3\x80\x80\xC2\xA0"
         "0fd345d9=1\nkeep\n",
         0, "keep\r\n"},
        {"only a flag line, level 0", "\t0fd345d9 = true\r\n", 0, header},
        {"level 14 after 15", flagged, 14, "[ClientGame]\r\n"},
        {"level 15 again", flagged, 15, "[ClientGame]\r\n" + flagged},
        {"level 15 after player lines", "a=1\n", 4000000000u, "a=1\r\n" + flagged},
        {"bytes that are not UTF-8 are kept", "name=\xFF\xFE\n0fd345d9=1\n", 0,
         "name=\xFF\xFE\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // No value leaves the file absent, while an empty string creates a file of zero bytes; the
        // two take different paths into the update.
        if (c.before) write_file(dir / "user.cfg", *c.before);
        ASSERT_TRUE(update_user_cfg(dir.path().string(), c.level)) << c.name;
        EXPECT_EQ(read_file(dir / "user.cfg"), c.after) << c.name;
    }
}

TEST(UserCfg, TwoLaunchesAtStaffLevelLeaveOneFlagAfterTwoSectionLines) {
    TempDir dir;
    LogCapture log;
    ASSERT_TRUE(update_user_cfg(dir.path().string(), 15));
    ASSERT_TRUE(update_user_cfg(dir.path().string(), 20));
    // The second call drops the old flag line, keeps its section line as player text and appends a
    // new section with the flag.
    EXPECT_EQ(read_file(dir / "user.cfg"), "[ClientGame]\r\n[ClientGame]\r\n\t0fd345d9 = true\r\n");
    ASSERT_TRUE(update_user_cfg(dir.path().string(), 0));
    EXPECT_EQ(read_file(dir / "user.cfg"), "[ClientGame]\r\n[ClientGame]\r\n");
    auto lines = log.entries(kClientConfigLog);
    ASSERT_EQ(lines.size(), 3u);
    // Setting the flag is logged at info, clearing it at debug, so the capture has to include
    // debug lines for the count of three to hold.
    EXPECT_EQ(
        lines[0],
        (LogEntry{std::string(kClientConfigLog), Level::info,
                  "user.cfg: god-mode flag set (admin_level=15); player settings preserved"}));
    EXPECT_EQ(
        lines[2],
        (LogEntry{std::string(kClientConfigLog), Level::debug,
                  "user.cfg: god-mode flag cleared (admin_level=0); player settings preserved"}));
}

TEST(UserCfg, AFileThatCannotBeReadIsLeftAloneAndAMissingFolderFails) {
    TempDir dir;
    // Writing a file beneath it makes user.cfg a folder, which exists but cannot be read as a
    // file.
    write_file(dir / "user.cfg" / "inside", "kept");
    // An unreadable user.cfg counts as success, so it does not stop a launch; replacing it could
    // lose the player's settings.
    EXPECT_TRUE(update_user_cfg(dir.path().string(), 15));
    EXPECT_EQ(read_file(dir / "user.cfg" / "inside"), "kept");

    // Here there is no file to preserve, so the update goes on to write and fails because the
    // folder does not exist.
    auto missing = update_user_cfg((dir / "missing").string(), 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to write user.cfg: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}
