// Posting to the main loop through idle sources of one priority, which GLib runs in order.
#include "framework/main_thread.h"

#include <glib.h>

namespace vx::framework {

void post_to_main(std::function<void()> task) {
    auto *boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto *fn = static_cast<std::function<void()> *>(data);
            try {
                (*fn)();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

} // namespace vx::framework
