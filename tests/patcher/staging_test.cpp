// File digests: the algorithm chosen by the expected digest's form, whole files across the
// 64 KiB buffer boundary, streamed digests, and the two failures.
#include "patcher/staging.h"
#include "tests/support/install_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vx::patcher;
using vx::testing::md5_hex;
using vx::testing::sha256_hex;
using vx::testing::TempDir;
using vx::testing::write_file;

// Checks how files are hashed: the form of the expected digest selects MD5 or SHA-256, and the
// result comes back as lower-case hex. Whole files and digests fed piece by piece are compared
// with digests of the same content made in one go by the test helpers. Failures to open or to read
// come back as errors that carry the system's text and the path.
TEST(FileDigest, ExpectedDigestFormPicksTheAlgorithm) {
    const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
    // MD5 needs exactly 32 hex digits, in either case. One digit fewer or more, an empty text, or
    // 32 characters with a "g" or a space among them all fall to SHA-256.
    const std::pair<std::string, DigestKind> cases[] = {
        {hex32, DigestKind::Md5},
        {"D41D8CD98F00B204E9800998ECF8427E", DigestKind::Md5},
        {hex32.substr(0, 31), DigestKind::Sha256},
        {hex32 + "0", DigestKind::Sha256},
        {"", DigestKind::Sha256},
        {"0123456789abcdef0123456789abcdeg", DigestKind::Sha256},
        {"0123456789abcdef0123456789abcde ", DigestKind::Sha256},
        {std::string(64, 'a'), DigestKind::Sha256},
    };
    for (const auto &[expected, kind] : cases)
        EXPECT_EQ(digest_kind_for(expected), kind) << expected;

    TempDir dir;
    write_file(dir / "f", "content");
    // hex32 is not the digest of "content", and the call still succeeds: the expected text only
    // picks the algorithm, and comparing is left to the caller.
    EXPECT_EQ(hash_file_hex(dir / "f", hex32).value(), md5_hex("content"));
    EXPECT_EQ(hash_file_hex(dir / "f", "").value(), sha256_hex("content"));
    EXPECT_EQ(hash_file_hex(dir / "f", hex32.substr(1)).value(), sha256_hex("content"));
}

TEST(FileDigest, UpperCaseExpectedDigestSelectsMd5ButNeverMatches) {
    TempDir dir;
    write_file(dir / "f", "intact");
    std::string upper = md5_hex("intact");
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto digest = hash_file_hex(dir / "f", upper).value();
    // The result is lower case whatever the case of the expected digest, so a plain text
    // comparison with an upper-case one fails even for an intact file.
    EXPECT_EQ(digest, md5_hex("intact"));
    EXPECT_NE(digest, upper);
}

TEST(FileDigest, WholeFilesAroundTheBufferSizeMatchOneShotDigests) {
    TempDir dir;
    // Nothing, one byte, one short of the buffer, exactly full, one over, and three full buffers
    // with 17 bytes left over.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{3 * 65536 + 17}}) {
        std::string content(size, '\0');
        // 131 is odd, so the content runs through all 256 byte values, NUL among them, before it
        // repeats.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        auto file = dir / ("f" + std::to_string(size));
        write_file(file, content);
        EXPECT_EQ(md5_file_hex(file).value(), md5_hex(content)) << size;
        EXPECT_EQ(sha256_file_hex(file).value(), sha256_hex(content)) << size;
    }
    EXPECT_EQ(sha256_file_hex(dir / "f0").value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(md5_file_hex(dir / "f0").value(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileDigest, StreamedPiecesGiveTheDigestOfTheWhole) {
    std::string content(200000, 'q');
    StreamDigest digest(DigestKind::Sha256);
    // 7777 divides neither the content nor the 64-byte blocks of SHA-256: 25 full pieces are
    // followed by one of 5575 bytes, which substr cuts to what is left.
    for (std::size_t at = 0; at < content.size(); at += 7777)
        digest.update(std::string_view(content).substr(at, 7777));
    EXPECT_EQ(digest.finish_hex(), sha256_hex(content));
}

TEST(FileDigest, OpenAndReadFailuresAreStagingCorrupt) {
    TempDir dir;
    auto missing = hash_file_hex(dir / "nope.pak", "").error();
    EXPECT_EQ(missing.code, PatchErrorCode::StagingCorrupt);
    EXPECT_EQ(missing.message,
              "Cannot open file for hashing: No such file or directory (os error 2)");
    EXPECT_EQ(missing.detail, (dir / "nope.pak").string());
    EXPECT_FALSE(missing.recoverable);

    // A folder opens for reading here but cannot be read.
    auto unreadable = md5_file_hex(dir.path()).error();
    EXPECT_EQ(unreadable.code, PatchErrorCode::StagingCorrupt);
    EXPECT_EQ(unreadable.message, "Read error during hashing: Is a directory (os error 21)");
    EXPECT_EQ(unreadable.detail, dir.path().string());
}
