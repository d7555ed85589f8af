// The digest computed beside a download: the same text as a digest of the whole body, whatever
// the buffers, and a digest given up half way ends its job.
#include "patcher/downloader_digest.h"

#include "tests/support/install_fixture.h"

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::patcher;

TEST(BackgroundDigest, DigestsTheBuffersInOrder) {
    TaskRuntime runtime(2);
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += std::to_string(i * 7919) + ",";
    for (auto kind : {DigestKind::Md5, DigestKind::Sha256}) {
        BackgroundDigest digest(runtime, kind);
        for (std::size_t at = 0; at < body.size(); at += 777) {
            auto buffer = digest.take_buffer();
            buffer.assign(body, at, 777);
            digest.update(std::move(buffer));
        }
        EXPECT_EQ(digest.finish_hex(), kind == DigestKind::Md5 ? vx::testing::md5_hex(body)
                                                               : vx::testing::sha256_hex(body));
    }
    BackgroundDigest empty(runtime, DigestKind::Md5);
    EXPECT_EQ(empty.finish_hex(), vx::testing::md5_hex(""));
}

TEST(BackgroundDigest, AnAbandonedDigestEndsItsJob) {
    TaskRuntime runtime(1);
    {
        BackgroundDigest digest(runtime, DigestKind::Md5);
        for (int i = 0; i < 40; ++i)
            digest.update(std::string(1000, 'x'));
    } // waits for the job, which must give up rather than wait for more
    // The pool's only thread is free again.
    EXPECT_EQ(runtime.run_blocking([] { return 7; }).get(), 7);
}
