// Operations that exist only in test builds, for the launcher's GUI tests.
#include "framework/app_impl.h"

#include <optional>

namespace vx::framework {

void add_test_operations(Operations &ops) {
#ifdef VX_TEST_BUILD
    // Emits `count` events from a task-runtime worker thread: numbered, or each with `payload`
    // when one is given (so a test can play a launcher event such as update:available).
    ops.add_sync("test:emit_from_worker", [](OperationCall &c) -> OperationResult {
        auto event = text_arg(c.args, "event");
        if (!event)
            return std::unexpected(event.error());
        int count = c.args.value("count", 1);
        std::optional<Json> payload;
        if (c.args.contains("payload"))
            payload = c.args["payload"];
        AppHandle &handle = c.app.handle();
        handle.spawn([&handle, event = *event, count, payload = std::move(payload)] {
            for (int i = 0; i < count; ++i)
                handle.emit_json(event, payload ? *payload : Json(i));
        });
        return Json(nullptr);
    });
#else
    (void)ops;
#endif
}

} // namespace vx::framework
