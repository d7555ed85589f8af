// The page-side half of the bridge: two scripts injected into the top frame only, before the
// page's own scripts. The message handler exists only in a private script world that page
// scripts cannot reach; its script is the one sender, and WebKit injects it into the top frame
// alone, so a frame inside the page (an iframe, whatever it writes) has no way to post. The
// page's world gets `window.__VX_IPC__`, which hands each call to the private world through DOM
// events on the document and receives the reply the same way.
#pragma once

#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vx::framework {

// The private world that holds the message handler "vx".
inline constexpr const char *kBridgeWorld = "vx-bridge";

// DOM events between the two worlds; each detail is "<call id>:<text>".
inline constexpr const char *kBridgeCallEvent = "__vx_ipc_call__";
inline constexpr const char *kBridgeReplyEvent = "__vx_ipc_reply__";

// The script of the page's world: `window.__VX_IPC__` (invoke, listen, unlisten, deliver).
std::string page_bridge_script();

// The script of the private world. It answers a text longer than kMaxBridgeMessageBytes with the
// launcher's refusal itself, so such a text never crosses to the launcher. `report_first_paint`
// (test builds) makes it tell the launcher when the page first painted.
std::string private_bridge_script(bool report_first_paint);

// Registers the message handler "vx" (with replies) in the private world of `ucm` and adds both
// scripts for the top frame; the caller connects "script-message-with-reply-received::vx".
void add_bridge_scripts(WebKitUserContentManager *ucm, bool report_first_paint);

} // namespace vx::framework
