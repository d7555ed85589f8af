// The pre-flight check's failures and warnings for real folders, running flags and free space.
#include "commands/launch/preflight.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vx::testing;
using vx::commands::launch::PreflightInputs;
using vx::commands::launch::judge_installation;

namespace {

constexpr std::uint64_t kPlenty = 50ull << 30;
const char* kNoManifest = "No manifest found. Files may be out of date.";
const char* kLowDisk = "Low disk space. The game may not run correctly.";

} // namespace

TEST(Preflight, FailuresAndWarningsInTheOrderTheyAreFound) {
    TempDir dir;
    auto healthy = dir / "healthy";
    write_file(healthy / "DAZAvo.exe", "MZ");
    write_file(healthy / ".manifest.json", "{}");
    auto bare = dir / "bare";
    std::filesystem::create_directories(bare);
    auto empty_exe = dir / "empty-exe";
    write_file(empty_exe / "DAZAvo.exe", "");
    write_file(empty_exe / ".manifest.json", "{}");

    struct Case {
        const char* what;
        std::string folder;
        PreflightInputs inputs;
        std::string reply;
    };
    std::vector<Case> cases{
        {"healthy", healthy.string(), {false, false, kPlenty},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"missing folder: no further file checks", (dir / "absent").string(), {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."}]})"},
        {"no executable, no manifest", bare.string(), {false, false, kPlenty},
         std::string(R"({"passed":false,"warnings":[")") + kNoManifest +
             R"("],"failures":[{"check":"game_exe","message":"Game executable is missing. Use Repair to fix this."}]})"},
        {"empty executable", empty_exe.string(), {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"game_exe","message":"Game executable is zero bytes. Use Repair to fix this."}]})"},
        {"patch and verification running", healthy.string(), {true, true, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"no_download","message":"A download is in progress. Wait for it to complete."},{"check":"no_verify","message":"Verification is in progress. Wait for it to complete."}]})"},
        {"900 MiB free", healthy.string(), {false, false, 900ull << 20},
         std::string(R"({"passed":true,"warnings":[")") + kLowDisk + R"("],"failures":[]})"},
        {"exactly 1 GiB free", healthy.string(), {false, false, 1ull << 30},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"free space unknown", healthy.string(), {false, false, 0},
         R"({"passed":true,"warnings":[],"failures":[]})"},
        {"missing folder, low disk, download running", (dir / "absent").string(), {true, false, 1},
         std::string(R"({"passed":false,"warnings":[")") + kLowDisk +
             R"("],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."},{"check":"no_download","message":"A download is in progress. Wait for it to complete."}]})"},
        {"folder with a trailing blank is not the folder", healthy.string() + " ", {false, false, kPlenty},
         R"({"passed":false,"warnings":[],"failures":[{"check":"install_dir","message":"Installation folder not found. Please reinstall."}]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::record::to_compact_text(judge_installation(c.folder, c.inputs)), c.reply) << c.what;
}
