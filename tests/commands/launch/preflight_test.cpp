// The pre-flight check's failures and warnings for real folders, running flags and free space,
// and its removal of the zone marks.
#include "commands/launch/preflight.h"

#include "patcher/install_queries.h"
#include "patcher/patch_engine_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_app.h"
#include "verifier/verify_engine_state.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace vx::testing;
using vx::commands::launch::judge_installation;
using vx::commands::launch::PreflightInputs;

namespace {

// 50 GiB, far above the 1 GiB limit for the disk warning. The ull suffix matters, because 50 << 30
// does not fit in an int.
constexpr std::uint64_t kPlenty = 50ull << 30;
// Both texts are pasted into the expected JSON as they are, so they must stay free of characters
// that JSON escapes.
const char *kNoManifest = "No manifest found. Files may be out of date.";
const char *kLowDisk = "Low disk space. The game may not run correctly.";

} // namespace

TEST(Preflight, FailuresAndWarningsInTheOrderTheyAreFound) {
    TempDir dir;
    // Three folders that differ in one respect each: one with both files, one that exists but is
    // empty, and one with a manifest and an executable of zero bytes, so that the size alone is at
    // fault.
    auto healthy = dir / "healthy";
    write_file(healthy / "DAZAvo.exe", "MZ");
    write_file(healthy / ".manifest.json", "{}");
    auto bare = dir / "bare";
    std::filesystem::create_directories(bare);
    auto empty_exe = dir / "empty-exe";
    write_file(empty_exe / "DAZAvo.exe", "");
    write_file(empty_exe / ".manifest.json", "{}");

    struct Case {
        const char *what;
        std::string folder;
        // In the order of the cases: patch running, verification running, free bytes.
        PreflightInputs inputs;
        std::string reply;
    };
    // Failures alone decide \"passed\"; a warning leaves it true. Less than 1 GiB free gives the
    // disk warning: 943718400 bytes (900 MiB) does, exactly 1073741824 does not. Zero means
    // unknown and stays silent, although 1 byte warns. A missing folder ends the checks of its
    // files, but the running flags and the free space are still judged.
    std::vector<Case> cases{
        {"healthy",
         healthy.string(),
         {false, false, kPlenty},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"missing folder: no further file checks",
         (dir / "absent").string(),
         {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."}]})"},
        {"no executable, no manifest",
         bare.string(),
         {false, false, kPlenty},
         std::string(R"({"passed":false,"warnings":[")") + kNoManifest +
             R"("],"failures":[{"check":"game_exe","message":"Game executable is missing. Use Repair to fix this."}]})"},
        {"empty executable",
         empty_exe.string(),
         {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"game_exe","message":"Game executable is zero bytes. Use Repair to fix this."}]})"},
        {"patch and verification running",
         healthy.string(),
         {true, true, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"no_download","message":"A download is in progress. Wait for it to complete."},{"check":"no_verify","message":"Verification is in progress. Wait for it to complete."}]})"},
        {"900 MiB free",
         healthy.string(),
         {false, false, 900ull << 20},
         std::string(R"({"passed":true,"warnings":[")") + kLowDisk + R"("],"failures":[]})"},
        {"exactly 1 GiB free",
         healthy.string(),
         {false, false, 1ull << 30},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"free space unknown",
         healthy.string(),
         {false, false, 0},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"missing folder, low disk, download running",
         (dir / "absent").string(),
         {true, false, 1},
         std::string(R"({"passed":false,"warnings":[")") + kLowDisk +
             R"("],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."},{"check":"no_download","message":"A download is in progress. Wait for it to complete."}]})"},
        {"folder with a trailing blank is not the folder",
         healthy.string() + " ",
         {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."}]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vx::record::to_compact_text(judge_installation(c.folder, c.inputs)), c.reply)
            << c.what;
}

namespace {

// Returns false where the file system has no user attributes, which the test uses to skip itself.
// The size leaves out the terminating zero, and flags of 0 create the attribute or replace it.
bool mark(const std::filesystem::path &file) {
    const char url[] = "https://files.example/x";
    return ::setxattr(file.c_str(), "user.xdg.origin.url", url, sizeof url - 1, 0) == 0;
}

// With a size of 0, getxattr copies nothing and returns the length of the value, or -1 if the
// attribute is absent.
bool marked(const std::filesystem::path &file) {
    return ::getxattr(file.c_str(), "user.xdg.origin.url", nullptr, 0) >= 0;
}

} // namespace

TEST(PreflightCommand, ReadsTheRunningFlagsAndFreeSpaceAndClearsTheZoneMarks) {
    TestApp test;
    auto install = test.root() / "Live";
    write_file(install / "DAZAvo.exe", "MZ");
    write_file(install / "data" / "a.pak", "a");
    write_file(install / "data" / "b.pak", "b");
    // The first mark doubles as a probe of the file system. Once it has worked, the second one has
    // to work too. a.pak stays unmarked on purpose, which makes the counts in the log line differ:
    // 3 visited, 2 unblocked.
    if (!mark(install / "DAZAvo.exe"))
        GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_TRUE(mark(install / "data" / "b.pak"));
    // The flags are set by hand; no patch or verification runs. The command has to find them in
    // the shared state.
    test.app().state<vx::patcher::PatchEngineState>().running = true;
    test.app().state<vx::verifier::VerifyEngineState>().running = true;
    std::string asked;
    // Replaces the query for free space while this object lives, so the result does not depend on
    // the disk of the machine. It also notes the path that was asked about.
    vx::patcher::ScopedDiskFreeBytes space([&](std::string_view path) {
        asked = path;
        return 900ull << 20;
    });
    LogCapture logs;

    auto reply =
        test.invoke("preflight_check", {{"channel", "TC"}, {"installPath", install.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;
    // The folder has no manifest, so both warnings appear, the manifest first.
    EXPECT_EQ(
        reply.json,
        std::string(R"({"passed":false,"warnings":[")") + kNoManifest + R"(",")" + kLowDisk +
            R"("],"failures":[{"check":"no_download","message":"A download is in progress. Wait for it to complete."},{"check":"no_verify","message":"Verification is in progress. Wait for it to complete."}]})");
    EXPECT_EQ(asked, install.string());
    // The marks are gone although the check did not pass.
    EXPECT_FALSE(marked(install / "DAZAvo.exe"));
    EXPECT_FALSE(marked(install / "data" / "b.pak"));
    EXPECT_EQ(logs.lines("vx_launcher_lib::motw").back(),
              "INFO unblock_dir_recursive(" + install.string() + "): visited 3 files, unblocked 2");
}

TEST(PreflightCommand, AMissingFolderIsAFailureAndNothingIsWalked) {
    TestApp test;
    LogCapture logs;
    auto reply =
        test.invoke("preflight_check",
                    {{"channel", "LIVE"}, {"installPath", (test.root() / "absent").string()}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(
        reply.json,
        R"({"passed":false,"warnings":[],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."}]})");
    // No line from this target means that the walk over the files was not started for an absent
    // folder.
    EXPECT_TRUE(logs.lines("vx_launcher_lib::motw").empty());
    // A refused call answers with a JSON string, hence the quotation mark at the start of the
    // expected text.
    EXPECT_TRUE(test.invoke("preflight_check", {{"installPath", "x"}})
                    .json.starts_with(R"("invalid args `channel` for command `preflight_check`)"));
}
