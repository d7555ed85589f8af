// Operations that exist only in test builds, for the launcher's GUI tests.
#include "framework/app_impl.h"

namespace vx::framework {

void add_test_operations(Operations &ops) {
#ifdef VX_TEST_BUILD
    // Emits `count` numbered events from a task-runtime worker thread.
    ops.add_sync("test:emit_from_worker", [](OperationCall &c) -> OperationResult {
        auto event = text_arg(c.args, "event");
        if (!event)
            return std::unexpected(event.error());
        int count = c.args.value("count", 1);
        AppHandle &handle = c.app.handle();
        handle.spawn([&handle, event = *event, count] {
            for (int i = 0; i < count; ++i)
                handle.emit(event, Json(i));
        });
        return Json(nullptr);
    });
#else
    (void)ops;
#endif
}

} // namespace vx::framework
