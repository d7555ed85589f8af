// The injected bridge: `window.__VX_IPC__` with invoke (a promise per call, rejected with the
// plain error text), listen/unlisten and the delivery of event batches from the launcher.
#include "framework/bridge_script.h"

namespace vx::framework {

namespace {

constexpr const char *kScript = R"JS((() => {
  if (window.__VX_IPC__ || window !== window.top) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vx;
  if (!handler) return;
  const listeners = new Map();
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const invoke = async (cmd, args) => {
    const text = await post({ cmd: String(cmd), args: args === undefined ? {} : args,
                              origin: location.origin, top: window === window.top });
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
  @FIRST_PAINT@
})();)JS";

// The first contentful paint as the page records it, or else two frames after the load.
constexpr const char *kFirstPaint = R"JS(let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    handler.postMessage(JSON.stringify({ firstPaint: true }));
  };
  try {
    new PerformanceObserver((list) => {
      if (list.getEntries().some((e) => e.name === "first-contentful-paint")) report();
    }).observe({ type: "paint", buffered: true });
  } catch (e) {}
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(report));
  if (document.readyState === "complete") painted(); else addEventListener("load", painted, { once: true });)JS";

} // namespace

std::string bridge_script(bool report_first_paint) {
    std::string s = kScript;
    auto pos = s.find("@FIRST_PAINT@");
    s.replace(pos, 13, report_first_paint ? kFirstPaint : "");
    return s;
}

} // namespace vx::framework
