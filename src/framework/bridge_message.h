// The messages the page posts over the bridge, read without trusting anything in them: JSON text
// of an object naming the call ("cmd") and its arguments ("args"). Which frame and content sent a
// message is never read from it; the window knows that (web_window.cpp).
#pragma once

#include "lib/json.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vx::framework {

struct BridgeMessage {
    std::string cmd;
    Json args = Json::object();
    bool first_paint = false; // the page's first-paint report (test builds)
};

// The largest message the page may post, in bytes. The page's largest calls (a repair with the
// verification report of a whole installation, the list of every file of a channel) stay far
// below it; a bigger message is refused before it is read.
inline constexpr std::size_t kMaxBridgeMessageBytes = 8 * 1024 * 1024;

// The refusal of a message over kMaxBridgeMessageBytes:
// "invalid bridge message: longer than 8388608 bytes".
std::string oversized_message_text();

// Reads one message; any other member is ignored. Text longer than kMaxBridgeMessageBytes, text
// that is not JSON, nests deeper than json::kMaxNesting, is not an object or has no text "cmd" is
// refused with "invalid bridge message: {reason}".
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

// The answer the page's bridge script reads: {"ok":true,"value":...} or {"ok":false,"error":...}
// around compact JSON.
std::string bridge_reply_text(bool ok, const std::string &json);

} // namespace vx::framework
