// Reading bridge messages.
#include "framework/bridge_message.h"

#include "lib/json_read.h"

namespace vx::framework {

namespace {

// Turns the page's message text into a command with arguments, and wraps answers for the way back.
// Reading checks the size before parsing, then the JSON form, then the members; the refusals share
// one prefix.
std::unexpected<std::string> refused(std::string_view reason) {
    return std::unexpected("invalid bridge message: " + std::string(reason));
}

} // namespace

std::string oversized_message_text() {
    return refused("longer than " + std::to_string(kMaxBridgeMessageBytes) + " bytes").error();
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
    if (text.size() > kMaxBridgeMessageBytes)
        return std::unexpected(oversized_message_text());
    auto parsed = json::parse_limited(text);
    if (!parsed)
        return refused(parsed.error());
    if (!parsed->is_object())
        return refused("expected an object");
    BridgeMessage message;
    // The member's presence is enough: its value is not looked at and no `cmd` is needed.
    if (parsed->contains("firstPaint")) {
        message.first_paint = true;
        return message;
    }
    auto cmd = parsed->find("cmd");
    if (cmd == parsed->end() || !cmd->is_string())
        return refused("expected a text `cmd`");
    message.cmd = cmd->get<std::string>();
    // Without `args` the default empty object stays; a value of any JSON type is accepted here.
    if (auto args = parsed->find("args"); args != parsed->end())
        message.args = std::move(*args);
    return message;
}

// `json` is inserted unescaped, so it must already be valid JSON: "null" gives
// {"ok":true,"value":null}.
std::string bridge_reply_text(bool ok, const std::string &json) {
    return ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
}

} // namespace vx::framework
