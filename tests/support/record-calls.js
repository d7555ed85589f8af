// Records in the page every launcher command it invokes, as the bridge hands calls and answers
// on as DOM events: `window.__calls` lists { cmd, event (of a subscription), at, answered }.
// A WebDriver script body, run once the page has loaded (by the GUI and end-to-end tests).
window.__calls = [];
const byId = new Map();
const id = (detail) => detail.slice(0, detail.indexOf(":"));
document.addEventListener("__vx_ipc_call__", (e) => {
  try {
    const m = JSON.parse(e.detail.slice(e.detail.indexOf(":") + 1));
    if (!m.cmd) return;
    const call = { cmd: m.cmd, event: m.args && m.args.event, at: Date.now(), answered: false };
    window.__calls.push(call);
    byId.set(id(e.detail), call);
  } catch {}
}, true);
document.addEventListener("__vx_ipc_reply__", (e) => {
  const call = typeof e.detail === "string" && byId.get(id(e.detail));
  if (call) call.answered = true;
}, true);
