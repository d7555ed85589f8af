// Operations that exist only in test builds, for the launcher's GUI tests.
#include "framework/app_impl.h"

#include <glib.h>

#include <memory>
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
    // Answers `ms` milliseconds later, from the main loop, with the text `reply` (so a test can
    // answer a call long after the page last sent anything).
    ops.add("test:reply_after", [](std::shared_ptr<OperationCall> call) {
        int ms = call->args.value("ms", 0);
        if (ms < 0 || ms > 600'000) {
            call->respond(std::unexpected(std::string("ms out of range")));
            return;
        }
        auto *held = new std::shared_ptr<OperationCall>(std::move(call));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(ms),
            [](gpointer data) -> gboolean {
                auto &c = *static_cast<std::shared_ptr<OperationCall> *>(data);
                c->respond(Json(c->args.value("reply", std::string("late"))));
                return G_SOURCE_REMOVE;
            },
            held,
            [](gpointer data) { delete static_cast<std::shared_ptr<OperationCall> *>(data); });
    });
#else
    (void)ops;
#endif
}

} // namespace vx::framework
