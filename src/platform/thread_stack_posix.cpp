// pthread with an explicit stack size.
#include "platform/thread_stack.h"

#include <pthread.h>

#include <cstring>

namespace vx::platform {

// Runs a function on a new pthread with the requested stack size and blocks until it has returned.
// The job lives in the caller's frame and the thread reaches it by pointer, which holds because a
// created thread is joined before the frame ends.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char *name,
                                                          std::function<void()> work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return std::unexpected(std::string("pthread_attr_init failed"));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    struct Job {
        std::function<void()> work;
        std::string name;
    } job{std::move(work), name ? name : ""};
    // A refused size, such as one below PTHREAD_STACK_MIN, skips creation and its code becomes the
    // error text.
    if (rc == 0)
        rc = pthread_create(
            &thread, &attr,
            [](void *data) -> void * {
                auto *j = static_cast<Job *>(data);
                // Linux refuses names longer than 15 bytes outright, so a long one is cut.
                if (!j->name.empty())
                    pthread_setname_np(pthread_self(), j->name.substr(0, 15).c_str());
                j->work();
                return nullptr;
            },
            &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace vx::platform
