// Download session files and the chunks still to fetch.
#include "patcher/download_session.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vx::patcher;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;

// Checks how a download session is kept as one JSON file per channel in the session folder below a
// data folder. The tests go through save, load and delete, or write the text by hand to see what
// load accepts. Load answers nullopt both for a missing file and for text it rejects, while save
// returns an error text when the folder cannot be made. The channel is part of the file name, so a
// channel that is no plain name leads to no file at all.
TEST(DownloadSession, SavesIndentedAndLoadsBack) {
    TempDir data;
    auto session = new_download_session("LIVE", "2", 300);
    EXPECT_EQ(load_download_session(data.path(), "LIVE"), std::nullopt);
    ASSERT_TRUE(save_download_session(data.path(), session)); // creates the folder
    EXPECT_EQ(read_file(data / "session/LIVE.json"), R"({
  "channel": "LIVE",
  "targetVersion": "2",
  "totalBytes": 300,
  "completedChunkHashes": [],
  "bytesDownloaded": 0
})");
    // The hashes are an unordered set, yet the file lists them sorted, "a" before "b", so equal
    // sessions give equal text.
    session.completed_chunk_hashes = {"b", "a"};
    session.bytes_downloaded = 20;
    ASSERT_TRUE(save_download_session(data.path(), session));
    EXPECT_EQ(load_download_session(data.path(), "LIVE"), session);
    EXPECT_NE(read_file(data / "session/LIVE.json").find("[\n    \"a\",\n    \"b\"\n  ]"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((data / "session/LIVE.json").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the session file is left in the folder (the temporary file was renamed).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "session"), {}), 1);

    delete_download_session(data.path(), "LIVE");
    EXPECT_FALSE(std::filesystem::exists(data / "session/LIVE.json"));
    delete_download_session(data.path(), "LIVE"); // a missing file is no error
}

TEST(DownloadSession, TheSessionFolderIsTheUsersAloneWhateverTheUmask) {
    TempDir data;
    // With a umask of 0 nothing is taken away from a requested mode, so the modes seen below are
    // exactly those the save asks for.
    vx::testing::ScopedUmask permissive(0);
    ASSERT_TRUE(save_download_session(data.path(), new_download_session("LIVE", "2", 300)));
    EXPECT_EQ(mode_of(data / "session"), 0700u);
    EXPECT_EQ(mode_of(data / "session/LIVE.json"), 0600u);
}

TEST(DownloadSession, FilesThatDoNotReadAreNoSession) {
    TempDir data;
    // Each text is paired with whether it loads. Missing or repeated keys, a negative total, a
    // missing brace and text after the object are rejected, while an unknown key is ignored. The
    // array form needs exactly the five values in field order, so the one with six fails.
    const std::pair<const char *, bool> cases[] = {
        {"{}", false},
        {R"({"channel":"TC","targetVersion":"2","totalBytes":1,"completedChunkHashes":[]})", false},
        {R"({"channel":"TC","targetVersion":"2","totalBytes":1,"completedChunkHashes":[],"bytesDownloaded":0)",
         false},
        {R"({"channel":"TC","targetVersion":"2","totalBytes":-1,"completedChunkHashes":[],"bytesDownloaded":0})",
         false},
        {R"({"channel":"TC","channel":"TC","targetVersion":"2","totalBytes":1,"completedChunkHashes":[],"bytesDownloaded":0})",
         false},
        {R"({"channel":"TC","targetVersion":"2","totalBytes":1,"completedChunkHashes":[],"bytesDownloaded":0} x)",
         false},
        {R"(["TC","2",1,[],0,1])", false},
        {R"(["TC","2",1,["h"],0])", true},
        {" \n\t{\"channel\":\"TC\",\"targetVersion\":\"2\",\"totalBytes\":1,"
         "\"completedChunkHashes\":[\"h\"],\"bytesDownloaded\":0,\"extra\":1}\n",
         true},
    };
    // Each round overwrites the same file, so the last case is still there after the loop. It has
    // to be a readable one with the extra key, because the save below dereferences the loaded
    // session.
    for (const auto &[text, reads] : cases) {
        write_file(data / "session/TC.json", text);
        EXPECT_EQ(load_download_session(data.path(), "TC").has_value(), reads) << text;
    }
    // An extra key is gone once the session is saved again.
    ASSERT_TRUE(save_download_session(data.path(), *load_download_session(data.path(), "TC")));
    EXPECT_EQ(read_file(data / "session/TC.json").find("extra"), std::string::npos);
}

TEST(DownloadSession, ChannelTextsThatAreNoPlainFileNameNameNoFile) {
    TempDir data;
    write_file(data / "victim.json", "keep");
    // The explicit length 3 keeps the zero byte inside the last text; built from the bare literal
    // it would end at "a" and be a valid name.
    for (const std::string &channel : std::vector<std::string>{
             "", ".", "..", "../victim", "..\\x", "a/b", "C:x", std::string("a\0b", 3)}) {
        EXPECT_FALSE(download_session_path(data.path(), channel)) << channel;
        // Saving under such a channel counts as success though nothing is written; the session
        // folder is not even created.
        EXPECT_TRUE(save_download_session(data.path(), new_download_session(channel, "1", 1)))
            << channel;
        EXPECT_FALSE(load_download_session(data.path(), channel)) << channel;
        delete_download_session(data.path(), channel);
    }
    EXPECT_FALSE(std::filesystem::exists(data / "session"));
    // Seen from the session folder, "../victim" would be this very file, so neither the save nor
    // the delete followed the channel upwards.
    EXPECT_EQ(read_file(data / "victim.json"), "keep");
    EXPECT_EQ(*download_session_path(data.path(), "Tc"), data.path() / "session" / "Tc.json");
}

TEST(DownloadSession, SaveReportsAFolderThatCannotBeMade) {
    TempDir data;
    // A plain file holds the folder's name, so creating the folder fails whatever rights the test
    // runs with.
    write_file(data / "session", "a file where the folder should be");
    auto saved = save_download_session(data.path(), new_download_session("LIVE", "1", 1));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Failed to create session dir: ")) << saved.error();
}
