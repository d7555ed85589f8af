// Running one piece of work on a new thread with a given stack size and waiting for it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace vx::platform {

// Fails only when the thread cannot be created; `work` must not throw.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char *name,
                                                          std::function<void()> work);

} // namespace vx::platform
