// check_disk_space through the dispatcher: the nearest existing folder, the reply's exact form and
// the sufficient boundary.
#include "commands/fs/disk_space.h"
#include "tests/support/malformed_input.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// An error reply is itself a JSON string, so parsing removes the quotes and escapes and tests can
// compare plain text. If the reply was a success, the failure is noted but parsing goes on, and
// get throws when the value is not a string.
std::string error_text(const dispatch::Reply &reply) {
    EXPECT_FALSE(reply.ok) << reply.json;
    return Json::parse(reply.json).get<std::string>();
}

} // namespace

TEST(CheckDiskSpace, MeasuresTheNearestExistingFolderAndComparesAtTheBoundary) {
    vt::TestApp app;
    fs::create_directories(app.root() / "Games");
    std::vector<fs::path> asked;
    // Replaces the measurement with a fixed 5000 bytes and notes which folder was asked about, so
    // both the comparison and the choice of folder can be checked exactly.
    commands::fs::ScopedFreeSpaceAvailable space([&](const fs::path &path) {
        asked.push_back(path);
        return std::optional<std::uint64_t>(5000);
    });
    struct Case {
        std::string path;
        std::uint64_t required;
        std::string reply;
        fs::path measured;
    };
    auto games = app.root() / "Games";
    // 5000 required of 5000 available is sufficient, 5001 is not. The largest 64-bit value must
    // come through without wrapping or turning negative. In the last row, backslashes have to be
    // read as separators: otherwise the nearest existing folder would be the root and not Games.
    for (const auto &c : std::vector<Case>{
             {games.string(), 0, R"({"available":5000,"sufficient":true})", games},
             {games.string(), 5000, R"({"available":5000,"sufficient":true})", games},
             {games.string(), 5001, R"({"available":5000,"sufficient":false})", games},
             {(games / "Vexmoor/Live").string(), std::numeric_limits<std::uint64_t>::max(),
              R"({"available":5000,"sufficient":false})", games},
             {app.root().string() + "/Games\\Vexmoor\\Live", 1,
              R"({"available":5000,"sufficient":true})", games},
         }) {
        // Emptied for each case, so the size of 1 below means that one call measured exactly once,
        // after the existing folder had been found.
        asked.clear();
        auto reply =
            app.invoke("check_disk_space", Json{{"path", c.path}, {"requiredBytes", c.required}});
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, c.reply) << c.path;
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.front(), c.measured) << c.path;
    }
}

// Uses the real measurement first, where only "more than zero" can be expected, and then goes
// through the ways a request fails.
TEST(CheckDiskSpace, RealFreeSpaceAndTheRefusals) {
    vt::TestApp app;
    auto real = app.invoke("check_disk_space",
                           Json{{"path", (app.root() / "not/yet").string()}, {"requiredBytes", 0}});
    ASSERT_TRUE(real.ok) << real.json;
    auto reply = Json::parse(real.json);
    EXPECT_GT(reply["available"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(reply["sufficient"].get<bool>());

    // Nothing that exists can be reached from an empty path, nor from a drive path on this
    // platform, so there is no folder to measure. The message repeats the path as it was sent.
    EXPECT_EQ(error_text(app.invoke("check_disk_space", Json{{"path", ""}, {"requiredBytes", 1}})),
              "No valid path found for: ");
    EXPECT_EQ(error_text(app.invoke("check_disk_space",
                                    Json{{"path", "Q:\\Games\\Vexmoor"}, {"requiredBytes", 1}})),
              "No valid path found for: Q:\\Games\\Vexmoor");
    // The length of 6 keeps the NUL and the x after it. Without it the path would end at "/tmp",
    // and the call would measure that folder instead of being refused.
    EXPECT_EQ(error_text(app.invoke("check_disk_space", Json{{"path", std::string("/tmp\0x", 6)},
                                                             {"requiredBytes", 1}})),
              vx::testing::nul_path_refusal("check_disk_space", "path", std::string("/tmp\0x", 6)));
    {
        // An empty optional stands for a failed measurement, which must become an error and not
        // zero bytes available. The block ends the replacement right after this check.
        commands::fs::ScopedFreeSpaceAvailable failing(
            [](const fs::path &) { return std::optional<std::uint64_t>(); });
        EXPECT_EQ(error_text(app.invoke("check_disk_space",
                                        Json{{"path", app.root().string()}, {"requiredBytes", 1}})),
                  "statvfs failed for path: " + app.root().string());
    }
    // The amount is unsigned, so -1 is refused while the arguments are read, and the error names
    // the argument.
    auto negative = app.invoke("check_disk_space", Json{{"path", "/"}, {"requiredBytes", -1}});
    EXPECT_FALSE(negative.ok);
    EXPECT_NE(negative.json.find("invalid args `requiredBytes` for command `check_disk_space`"),
              std::string::npos);
}
