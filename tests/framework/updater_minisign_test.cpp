// Minisign verification against signatures made by Debian's minisign at test time.
#include "framework/updater_minisign.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>

using namespace vx::framework::updater;
namespace vt = vx::testing;

namespace {

// Each test builds its own Signed, which holds a fresh key pair, a package file and the parsed
// public key. Members initialise in declaration order, so dir must stay first: the keys and file
// paths are built from it. verify() returns parse and verification failures through the same error
// string, so a test can compare messages directly.
struct Signed {
    vt::TempDir dir;
    vt::MinisignKeys keys = vt::make_minisign_keys(dir / "keys");
    std::filesystem::path file = dir / "package.tar.gz";
    MinisignPublicKey key;

    Signed() {
        vt::write_file(file, std::string(100000, 'x') + "end");
        key = *parse_public_key_base64(keys.public_base64());
    }
    std::expected<void, std::string> verify(const std::string &signature_text) {
        auto signature = parse_signature(signature_text);
        if (!signature)
            return std::unexpected(signature.error());
        return verify_file(key, *signature, file);
    }
};

} // namespace

TEST(UpdaterMinisign, AcceptsPrehashedAndLegacySignatures) {
    Signed s;
    for (bool legacy : {false, true}) {
        auto text = vt::minisign_sign(s.keys, s.file, "version:0.2.5", legacy);
        auto signature = parse_signature(text);
        ASSERT_TRUE(signature) << signature.error();
        // The legacy flag selects the signature format, so prehashed must come back as its
        // opposite: false gives true, true gives false.
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trusted_comment, "version:0.2.5");
        auto verified = verify_file(s.key, *signature, s.file);
        EXPECT_TRUE(verified) << verified.error();
    }
    // The key id as minisign prints it in the key file's comment.
    auto file = vt::read_file(s.keys.public_file);
    EXPECT_NE(file.find(key_id_text(s.key.key_id)), std::string::npos) << file;
}

TEST(UpdaterMinisign, RefusesChangedFilesOtherKeysAndEditedTrustedComments) {
    Signed s;
    auto text = vt::minisign_sign(s.keys, s.file, "version:0.2.5");
    auto legacy = vt::minisign_sign(s.keys, s.file, "version:0.2.5", true);
    vt::MinisignKeys other = vt::make_minisign_keys(s.dir / "other");
    auto foreign = vt::minisign_sign(other, s.file, "version:0.2.5");

    auto edited = text;
    // 13 is the length of "version:0.2.5", so the edit changes only the comment text and leaves
    // the signature lines as they were.
    edited.replace(edited.find("version:0.2.5"), 13, "version:9.9.9");
    EXPECT_EQ(s.verify(edited).error(), "the signature's trusted comment does not verify");
    // rfind with position 0 is a prefix test; the rest of the message is not compared, since the
    // keys are generated on each run.
    EXPECT_EQ(s.verify(foreign).error().rfind("the package is signed with another key (", 0), 0u)
        << s.verify(foreign).error();

    auto bytes = vt::read_file(s.file);
    // Both signatures predate this edit. Offset 5000 falls in the run of 'x', and flipping the low
    // bit makes it 'y', so the file size stays 100003 bytes.
    bytes[5000] ^= 1;
    vt::write_file(s.file, bytes);
    EXPECT_EQ(s.verify(text).error(), "the package's signature does not verify");
    EXPECT_EQ(s.verify(legacy).error(), "the package's signature does not verify");
}

TEST(UpdaterMinisign, MalformedKeysAndSignaturesAreErrors) {
    EXPECT_FALSE(parse_public_key_base64("not base64!"));
    EXPECT_FALSE(parse_public_key_base64(""));
    // The payload decodes to just two bytes, too short for a key, although the comment line is
    // well formed.
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\nRWQ=\n"));
    // The last two inputs differ only in their first line, so the final one has to be refused for
    // what follows the header.
    for (const char *text :
         {"", "untrusted comment: x\n", "garbage\nRUQ=\ntrusted comment: a\nAAAA\n",
          "untrusted comment: x\nRUQ=\ntrusted comment: a\nAAAA\n"})
        EXPECT_FALSE(parse_signature(text)) << text;
}
