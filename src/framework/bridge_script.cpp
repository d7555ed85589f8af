// The injected bridge scripts; see bridge_script.h for how the two worlds meet.
#include "framework/bridge_script.h"

#include "framework/bridge_message.h"
#include "framework/first_paint_script.h"
#include "lib/json.h"

#include <webkit2/webkit2.h>

namespace vx::framework {

namespace {

// Builds the two bridge scripts and installs them. The page script offers window.__VX_IPC__ and
// sends each call as a DOM event whose detail is "id:text"; the private script, in its own world,
// posts the text to the native handler and returns the answer in a second event under the same id,
// which settles the waiting promise. The two meet only in the document's events, so both must be
// given the same event names. Those names, the size limit, the refusal text and the optional
// first-paint code are placeholders filled in before injection.
void replace_all(std::string &s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again. `from` must not be empty, or the loop would never end.
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

std::string with_event_names(std::string s) {
    replace_all(s, "@CALL@", kBridgeCallEvent);
    replace_all(s, "@REPLY@", kBridgeReplyEvent);
    return s;
}

// `invoke` answers with a promise per call, rejected with the plain error text.
constexpr const char *kPageScript = R"JS((() => {
  if (window.__VX_IPC__ || window !== window.top) return;
  const pending = new Map();
  let next = 1;
  document.addEventListener("@REPLY@", (e) => {
    if (typeof e.detail !== "string") return;
    const sep = e.detail.indexOf(":");
    const id = Number(e.detail.slice(0, sep));
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    resolve(e.detail.slice(sep + 1));
  });
  const post = (text) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    document.dispatchEvent(new CustomEvent("@CALL@", { detail: id + ":" + text }));
  });
  const listeners = new Map();
  const invoke = async (cmd, args) => {
    const text = await post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    const reply = JSON.parse(text);
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const listen = async (event, handler) => {
    const id = await invoke("event:listen", { event });
    listeners.set(id, { event, handler });
    return id;
  };
  const unlisten = (event, id) => {
    listeners.delete(id);
    return invoke("event:unlisten", { event, id });
  };
  const deliver = (batch) => {
    for (const [event, payload] of batch) {
      for (const [id, l] of Array.from(listeners)) {
        if (l.event !== event) continue;
        try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
    }
  };
  Object.defineProperty(window, "__VX_IPC__", {
    value: Object.freeze({ invoke, listen, unlisten, deliver }),
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";

// Forwards each call's text as it stands; the launcher reads it as untrusted input.
constexpr const char *kPrivateScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vx;
  if (!handler || window !== window.top) return;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent("@REPLY@", { detail: id + ":" + text }));
  document.addEventListener("@CALL@", (e) => {
    if (typeof e.detail !== "string") return;
    const sep = e.detail.indexOf(":");
    if (sep <= 0) return;
    const id = e.detail.slice(0, sep);
    // A text longer than the limit in UTF-16 units is longer in bytes too: it never leaves here.
    if (e.detail.length - sep - 1 > @MAX_MESSAGE@) {
      answer(id, JSON.stringify({ ok: false, error: @OVERSIZED@ }));
      return;
    }
    // The launcher's answer is the rejection's message (see bridge.cpp); anything else is the
    // engine's own failure.
    handler.postMessage(e.detail.slice(sep + 1)).then(
      () => answer(id, JSON.stringify({ ok: false, error: "the launcher gave no answer" })),
      (error) => answer(id, error && typeof error.message === "string" && error.message.startsWith('{"ok":')
        ? error.message : JSON.stringify({ ok: false, error: String(error) })));
  });
  @FIRST_PAINT@
})();)JS";

} // namespace

// The event names are the only placeholders in this script, so nothing else has to be filled in.
std::string page_bridge_script() {
    return with_event_names(kPageScript);
}

std::string private_bridge_script(bool report_first_paint) {
    std::string s = with_event_names(kPrivateScript);
    // Becomes a bare number, 8388608, compared with a length in UTF-16 units. Text under it in
    // units but over it in bytes still leaves the page and is refused by read_bridge_message.
    replace_all(s, "@MAX_MESSAGE@", std::to_string(kMaxBridgeMessageBytes));
    // Encoding as JSON supplies the quotes and escapes, since the placeholder stands in the script
    // without quotes where a string literal is needed.
    replace_all(s, "@OVERSIZED@", to_compact(Json(oversized_message_text())));
    // Filled in last, so the inserted code is not itself searched for the other placeholders.
    // Without the report the placeholder simply vanishes.
    replace_all(s, "@FIRST_PAINT@", report_first_paint ? kFirstPaintScript : "");
    return s;
}

void add_bridge_scripts(WebKitUserContentManager *ucm, bool report_first_paint) {
    // The handler lives in a private world; only the private script of the top frame reaches it.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vx", kBridgeWorld);
    auto page_source = page_bridge_script();
    auto private_source = private_bridge_script(report_first_paint);
    // Injection at document start puts window.__VX_IPC__ in place before the page's own scripts
    // run. The private script must name the same world as the handler, or it finds no handler and
    // returns at once. The null lists set no limit on addresses; the window checks the origin for
    // each call instead.
    WebKitUserScript *scripts[] = {
        webkit_user_script_new(page_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_new_for_world(
            private_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr),
    };
    // The manager keeps its own reference to a script, so the one from its creation is dropped
    // here.
    for (auto *script : scripts) {
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
}

} // namespace vx::framework
