// The digest of a download, computed on the pool for blocking work while the loop goes on
// receiving and writing. Digesting MD5 on the receiving thread would cap a download at the
// digest's speed; here filled buffers are handed over, digested in order beside the transfer and
// given back for reuse, so the digest still covers exactly the bytes as they arrived.
#pragma once

#include "lib/task_runtime.h"
#include "patcher/staging.h"

#include <future>
#include <memory>
#include <string>

namespace vx::patcher {

class BackgroundDigest {
public:
    BackgroundDigest(TaskRuntime &runtime, DigestKind kind);
    // Abandons the digest (when finish_hex was not called) and waits for its job to end.
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest &) = delete;
    BackgroundDigest &operator=(const BackgroundDigest &) = delete;

    // An empty buffer to fill with the next bytes: one already digested, or a new one.
    std::string take_buffer();
    // Hands over the next bytes; waits while too many buffers are still undigested.
    void update(std::string &&bytes);
    // Waits until every buffer is digested and answers the lower-case hexadecimal text.
    std::string finish_hex();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::future<void> job_;
};

} // namespace vx::patcher
