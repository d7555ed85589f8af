// clear_staging and clear_all_cache through the dispatcher: exactly the channel's folder and
// session file, the refused channel names, missing folders, and a removal that fails.
#include "platform/file_removal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

class CacheClearing : public ::testing::Test {
protected:
    vt::TestApp app;
    // Depends on `app` being declared first. The result is dereferenced unchecked, so the test app
    // must have a data folder.
    fs::path data = *app.app().app_data_dir();

    // Two channels are filled so that one can be cleared while the other shows what must survive.
    // It is called by the tests, not by SetUp, because some need an installation without these
    // folders.
    void seed() {
        for (auto channel : {"LIVE", "TC"}) {
            vt::write_file(data / "staging" / channel / "part.bin", "x");
            vt::write_file(data / "session" / (std::string(channel) + ".json"), "{}");
        }
    }
};

} // namespace

TEST_F(CacheClearing, ClearStagingRemovesOnlyTheChannelsFolderAndSession) {
    seed();
    vt::LogCapture logs;
    auto reply = app.invoke("clear_staging", Json{{"channel", "LIVE"}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_FALSE(fs::exists(data / "staging/LIVE"));
    EXPECT_FALSE(fs::exists(data / "session/LIVE.json"));
    EXPECT_TRUE(fs::exists(data / "staging/TC/part.bin"));
    EXPECT_TRUE(fs::exists(data / "session/TC.json"));
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{"INFO Cleared staging for channel: LIVE"});

    // Empties the capture so that the line for LIVE is not counted against the next call. DEV was
    // not seeded, and clearing it still succeeds.
    logs.clear();
    ASSERT_TRUE(app.invoke("clear_staging", Json{{"channel", "DEV"}}).ok);
    EXPECT_TRUE(logs.lines(kFsLog).empty()) << "nothing there, nothing logged";

    // The fault hits a file inside the channel's folder, so the recursive removal fails partway.
    // The session file comes after the staging folder and must then be left alone.
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "part.bin" ? std::error_code(EBUSY, std::system_category())
                                             : std::error_code();
    });
    EXPECT_EQ(error_text(app.invoke("clear_staging", Json{{"channel", "TC"}})),
              "Failed to remove staging dir: Device or resource busy (os error 16)");
    EXPECT_TRUE(fs::exists(data / "session/TC.json")) << "the session file stays";
}

TEST_F(CacheClearing, ChannelsThatAreNotOneFolderNameAreRefused) {
    seed();
    // Joined to the staging folder, "../session" would name the session folder itself. Both slash
    // styles and a drive prefix are covered. The last name is given its length because the string
    // would otherwise end at the NUL and become a plain "L".
    for (const auto &channel : std::vector<std::string>{"", ".", "..", "../session", "a/b", "a\\b",
                                                        "C:", std::string("L\0", 2)}) {
        auto text = error_text(app.invoke("clear_staging", Json{{"channel", channel}}));
        EXPECT_TRUE(text.starts_with("Invalid channel name")) << text;
    }
    EXPECT_TRUE(fs::exists(data / "session/LIVE.json"));
    EXPECT_TRUE(fs::exists(data / "staging/LIVE"));
}

TEST_F(CacheClearing, ClearAllCacheRemovesBothFoldersAndReportsAFailedRemoval) {
    vt::LogCapture logs;
    // Unlike clear_staging, this logs its line even when there was nothing to remove.
    ASSERT_TRUE(app.invoke("clear_all_cache").ok) << "a fresh installation has nothing to clear";
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{"INFO Cleared all cache (staging + sessions)"});

    seed();
    {
        // Staging goes first, so its failure must leave the session files untouched.
        platform::ScopedRemovalFault held([](const fs::path &path) {
            return path.filename() == "part.bin" ? std::error_code(EBUSY, std::system_category())
                                                 : std::error_code();
        });
        auto text = error_text(app.invoke("clear_all_cache"));
        EXPECT_TRUE(text.starts_with("Failed to remove staging: Device or resource busy")) << text;
        EXPECT_TRUE(fs::exists(data / "session/LIVE.json"));
    }
    // The fault ended with the block above, so a repeated call can finish what the failed one
    // left.
    ASSERT_TRUE(app.invoke("clear_all_cache").ok);
    EXPECT_FALSE(fs::exists(data / "staging"));
    EXPECT_FALSE(fs::exists(data / "session"));

    seed();
    // The staging folder can be removed this time, so the error has to name the sessions.
    platform::ScopedRemovalFault held([](const fs::path &path) {
        return path.filename() == "TC.json" ? std::error_code(EACCES, std::system_category())
                                            : std::error_code();
    });
    EXPECT_TRUE(
        error_text(app.invoke("clear_all_cache")).starts_with("Failed to remove sessions: "));
}

TEST_F(CacheClearing, ALinkOnTheWayIsNeverFollowed) {
    // Mirrors the names used in the data folder, so a removal that followed a link would find real
    // files to delete.
    vt::write_file(app.root() / "elsewhere/LIVE/part.bin", "x");
    vt::write_file(app.root() / "elsewhere/LIVE.json", "{}");
    fs::create_directories(data);
    // The link is the parent of the channel's folder. A check of LIVE alone would see an ordinary
    // directory, so the whole way down has to be examined.
    fs::create_directory_symlink(app.root() / "elsewhere", data / "staging");
    EXPECT_EQ(error_text(app.invoke("clear_staging", Json{{"channel", "LIVE"}})),
              "Failed to remove staging dir: path leads outside its folder");

    // Removes the link, not its target, making room for a real staging folder.
    fs::remove(data / "staging");
    vt::write_file(data / "staging/LIVE/part.bin", "x");
    fs::create_directory_symlink(app.root() / "elsewhere", data / "session");
    // A linked session folder does not fail the command: staging is cleared and the file behind
    // the link stays.
    ASSERT_TRUE(app.invoke("clear_staging", Json{{"channel", "LIVE"}}).ok);
    EXPECT_FALSE(fs::exists(data / "staging/LIVE"));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE/part.bin"));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE.json"));

    // Clearing everything removes the links themselves.
    fs::remove_all(data / "staging");
    fs::create_directory_symlink(app.root() / "elsewhere", data / "staging");
    ASSERT_TRUE(app.invoke("clear_all_cache").ok);
    // symlink_status does not follow links, so a link left behind would still be seen here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "staging")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "session")));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE/part.bin"));
    EXPECT_TRUE(fs::exists(app.root() / "elsewhere/LIVE.json"));
}
