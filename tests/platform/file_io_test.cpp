// The reader of whole files: its bytes as they are, and each refusal with the system's text.
#include "platform/file_io.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using vx::platform::FileErrorKind;
using vx::platform::LastLink;
using vx::platform::read_whole_file;

} // namespace

// Checks that a file is read whole and unchanged, and that a refusal tells both a kind for the
// program and the system's text for people. Links are followed by default; a caller can ask for a
// link in the last place to be refused instead.
TEST(ReadWholeFile, ReadsEveryByteAndFollowsALinkOnlyWhenAsked) {
    vx::testing::TempDir dir;
    std::string bytes(200000, 'x'); // longer than one read
    // A NUL near the start and a byte that is not valid UTF-8 at the end: neither may cut or
    // change what is read.
    bytes[7] = '\0';
    bytes.back() = '\xff';
    vx::testing::write_file(dir / "data.bin", bytes);
    fs::create_symlink(dir / "data.bin", dir / "link");

    EXPECT_EQ(read_whole_file(dir / "data.bin").value(), bytes);
    EXPECT_EQ(read_whole_file(dir / "link").value(), bytes);
    // The refusal is the system's own error for a link met where none may be followed, although
    // this link is no loop.
    EXPECT_EQ(read_whole_file(dir / "link", LastLink::Refuse).error().message,
              "Too many levels of symbolic links (os error 40)");
    vx::testing::write_file(dir / "empty", "");
    EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
}

TEST(ReadWholeFile, RefusalsCarryTheirKindAndTheSystemsText) {
    vx::testing::TempDir dir;
    vx::testing::write_file(dir / "a", "secret");
    struct Case {
        fs::path path;
        FileErrorKind kind;
        std::string message;
    };
    // Only a missing path has a kind of its own here; the folder and the path with a NUL share
    // Other and differ by their text. The explicit length 5 keeps the NUL in the last path.
    const Case cases[] = {
        {dir / "missing", FileErrorKind::NotFound, "No such file or directory (os error 2)"},
        {dir.path(), FileErrorKind::Other, "Is a directory (os error 21)"},
        // Read up to the NUL, this would name the file "a".
        {fs::path((dir / "a").string() + std::string("\0.txt", 5)), FileErrorKind::Other,
         "Invalid argument (os error 22)"},
    };
    for (const auto &c : cases) {
        auto read = read_whole_file(c.path);
        // Stops the test here, because the lines below read an error that a successful read does
        // not have.
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().kind, c.kind) << c.path;
        EXPECT_EQ(read.error().message, c.message) << c.path;
    }
}
