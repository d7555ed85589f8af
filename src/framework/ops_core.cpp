// Application queries, events and resources as the page calls them.
#include "framework/app_impl.h"
#include "framework/web_window.h"

namespace vx::framework {

// Registers the synchronous operations for application facts, events and resources. The facts come
// from the constant application context, or from the WebKit library for its version. Event
// operations go two ways: listeners are kept by the window that made the call, while emitted
// events go through the application handle. Some operations have fixed answers and touch no state.
void add_core_operations(Operations &ops) {
    ops.add_sync("app:version", [](OperationCall &c) -> OperationResult {
        return Json(c.app.context().package.version);
    });
    ops.add_sync("app:name", [](OperationCall &c) -> OperationResult {
        return Json(c.app.context().package.product_name);
    });
    ops.add_sync("app:identifier", [](OperationCall &c) -> OperationResult {
        return Json(c.app.context().identity.identifier);
    });
    // Asks the library at run time, so the answer names the WebKit in use and not the one built
    // against.
    ops.add_sync("app:framework_version", [](OperationCall &) -> OperationResult {
        return Json(std::to_string(webkit_get_major_version()) + "." +
                    std::to_string(webkit_get_minor_version()) + "." +
                    std::to_string(webkit_get_micro_version()));
    });
    ops.add_sync("app:bundle_type",
                 [](OperationCall &) -> OperationResult { return Json(nullptr); });
    ops.add_sync("app:supports_multiple_windows",
                 [](OperationCall &) -> OperationResult { return Json(false); });

    ops.add_sync("event:listen", [](OperationCall &c) -> OperationResult {
        auto event = text_arg(c.args, "event");
        if (!event)
            return std::unexpected(event.error());
        // The page keeps the returned id, as event:unlisten takes that and not the event name.
        return Json(c.window.add_listener(*event));
    });
    ops.add_sync("event:unlisten", [](OperationCall &c) -> OperationResult {
        // A negative, fractional or text id gets the same error as a missing one.
        if (!c.args.is_object() || !c.args.contains("id") || !c.args["id"].is_number_unsigned())
            return std::unexpected(std::string("missing required key id"));
        c.window.remove_listener(c.args["id"].get<std::uint64_t>());
        return Json(nullptr);
    });
    auto emit = [](OperationCall &c) -> OperationResult {
        auto event = text_arg(c.args, "event");
        if (!event)
            return std::unexpected(event.error());
        // Reading with a default needs an object, which the successful text_arg above guarantees;
        // an event without a payload carries null.
        c.app.handle().emit_json(*event, c.args.value("payload", Json(nullptr)));
        return Json(nullptr);
    };
    ops.add_sync("event:emit", emit);
    ops.add_sync("event:emit_to", emit); // one window: every target is the page
    ops.add_sync("resources:close",
                 [](OperationCall &) -> OperationResult { return Json(nullptr); });
}

} // namespace vx::framework
