// The messages the page posts over the bridge, read without trusting anything in them: JSON text
// of an object naming the call ("cmd") and its arguments ("args"). Which frame and content sent a
// message is never read from it; the window knows that (web_window.cpp).
#pragma once

#include "lib/json.h"

#include <expected>
#include <string>
#include <string_view>

namespace vx::framework {

struct BridgeMessage {
    std::string cmd;
    Json args = Json::object();
    bool first_paint = false; // the page's first-paint report (test builds)
};

// Reads one message; any other member is ignored. Text that is not JSON, nests deeper than
// json::kMaxNesting, is not an object or has no text "cmd" is refused with
// "invalid bridge message: {reason}".
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

// The answer the page's bridge script reads: {"ok":true,"value":...} or {"ok":false,"error":...}
// around compact JSON.
std::string bridge_reply_text(bool ok, const std::string &json);

} // namespace vx::framework
