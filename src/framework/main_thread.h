// Hands work to the GTK main thread from any thread; tasks run in the order they were posted.
#pragma once

#include <functional>

namespace vx::framework {

void post_to_main(std::function<void()> task);

} // namespace vx::framework
