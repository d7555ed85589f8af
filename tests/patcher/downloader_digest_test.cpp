// The bodies of a run on their way to disk: whatever the blocks, each file holds exactly its
// body and the digest is that of the whole body, body after body through one ring, and a body
// given up half way leaves the next one untouched.
#include "patcher/downloader_digest.h"

#include "tests/support/install_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::patcher;
namespace vt = vx::testing;

namespace {

std::string body_of(std::size_t size, unsigned seed) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return body;
}

platform::OutputFile create(const std::filesystem::path &path) {
    auto file = platform::OutputFile::create(path);
    EXPECT_TRUE(file.has_value());
    return std::move(*file);
}

} // namespace

TEST(DigestingWriter, EveryBodyIsWrittenAndDigestedWhole) {
    vt::TempDir dir;
    DigestingWriter writer;
    // Empty, smaller than a block, and several times the ring, in blocks of odd sizes.
    struct Case {
        std::size_t size, block;
        DigestKind kind;
    };
    const Case cases[] = {{0, 1, DigestKind::Md5},
                          {5, 16384, DigestKind::Sha256},
                          {1'000'003, 16384, DigestKind::Md5},
                          {7'000'000, 777, DigestKind::Sha256},
                          {700'000, 300'000, DigestKind::Md5}};
    unsigned n = 0;
    for (const auto &c : cases) {
        auto body = body_of(c.size, ++n);
        auto path = dir / ("body" + std::to_string(n));
        writer.begin(create(path), c.kind);
        for (std::size_t at = 0; at < body.size(); at += c.block)
            ASSERT_TRUE(writer.append(std::string_view(body).substr(at, c.block)).has_value());
        auto hex = writer.finish();
        ASSERT_TRUE(hex.has_value());
        EXPECT_EQ(*hex, c.kind == DigestKind::Md5 ? vt::md5_hex(body) : vt::sha256_hex(body))
            << c.size;
        EXPECT_EQ(vt::read_file(path), body) << c.size;
    }
}

TEST(DigestingWriter, AnAbandonedBodyLeavesTheNextOneWhole) {
    vt::TempDir dir;
    DigestingWriter writer;
    writer.begin(create(dir / "given-up"), DigestKind::Md5);
    ASSERT_TRUE(writer.append(body_of(900'000, 1)).has_value());
    writer.abandon();
    auto body = body_of(200'000, 2);
    writer.begin(create(dir / "next"), DigestKind::Md5);
    ASSERT_TRUE(writer.append(body).has_value());
    EXPECT_EQ(writer.finish(), vt::md5_hex(body));
    EXPECT_EQ(vt::read_file(dir / "next"), body);
    // Given up with nothing appended, and a writer never used: both end at once.
    writer.begin(create(dir / "empty"), DigestKind::Sha256);
    writer.abandon();
    DigestingWriter unused;
}

TEST(DigestingWriter, AFailedWriteEndsTheBodyWithItsError) {
    // Every write to /dev/full fails with "no space left": the next append or the finish says so,
    // and the writer takes the next body as usual.
    auto full = platform::OutputFile::create("/dev/full");
    if (!full)
        GTEST_SKIP() << "no /dev/full to write to";
    vt::TempDir dir;
    DigestingWriter writer;
    writer.begin(std::move(*full), DigestKind::Md5);
    auto block = body_of(64 * 1024, 3);
    bool refused = false;
    for (int i = 0; i < 256 && !refused; ++i)
        refused = !writer.append(block).has_value();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(writer.finish().has_value());

    writer.begin(create(dir / "after"), DigestKind::Md5);
    ASSERT_TRUE(writer.append(block).has_value());
    EXPECT_EQ(writer.finish(), vt::md5_hex(block));
    EXPECT_EQ(vt::read_file(dir / "after"), block);
}
