// Shell open (only addresses the shell-open rule allows) and the page's log lines, written to
// the launcher's log under the target "webview" with the caller's location.
#include "framework/app_impl.h"
#include "framework/shell_open_rule.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/shell_open.h"

#include <fmt/format.h>

namespace vx::framework {

void add_shell_operations(Operations &ops) {
    ops.add_sync("shell:open", [](OperationCall &c) -> OperationResult {
        auto target = text_arg(c.args, "path");
        if (!target)
            return std::unexpected(target.error());
        // The system would open the address only up to a NUL, not what was checked.
        if (!shell_open_allowed(*target) || target->find('\0') != std::string::npos)
            return std::unexpected(
                fmt::format("Not allowed to open {}: only mailto:, tel:, http:// and https:// "
                            "addresses can be opened",
                            text::excerpt(*target)));
        auto opened = platform::open_with_default_handler(*target);
        if (!opened)
            return std::unexpected(opened.error());
        return Json(nullptr);
    });
}

void add_log_operations(Operations &ops) {
    ops.add_sync("log:write", [](OperationCall &c) -> OperationResult {
        auto message = text_arg(c.args, "message");
        if (!message)
            return std::unexpected(message.error());
        int level =
            c.args.is_object() && c.args.contains("level") && c.args["level"].is_number_integer()
                ? c.args["level"].get<int>()
                : 3;
        auto location = opt_text_arg(c.args, "location").substr(0, 160);
        auto target = location.empty() ? std::string("webview") : "webview:" + location;
        auto logger = location.empty() ? log::get(target) : log::transient(target);
        switch (level) {
        case 1:
            logger->trace("{}", *message);
            break;
        case 2:
            logger->debug("{}", *message);
            break;
        case 4:
            logger->warn("{}", *message);
            break;
        case 5:
            logger->error("{}", *message);
            break;
        default:
            logger->info("{}", *message);
            break;
        }
        return Json(nullptr);
    });
}

} // namespace vx::framework
