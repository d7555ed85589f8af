// The visibility tracker: whether the launcher window is hidden, fed by the document's own
// visibility and the launcher's `launcher://visibility` event; the latest notice wins.
import { listenEvent } from "./bridge";

type Listener = (hidden: boolean) => void;

let hidden = false;
const listeners = new Set<Listener>();
let started = false;

export function isAppHidden(): boolean {
  return hidden;
}

// Adds a listener called with the new flag on every change; returns the operation removing it.
export function onVisibilityChange(listener: Listener): () => void {
  // A listener added twice is still called once per change and removed by either call.
  const wrapped: Listener = (h) => listener(h);
  listeners.add(wrapped);
  return () => {
    listeners.delete(wrapped);
  };
}

// Changes the flag; the same value twice notifies nobody.
export function setAppHidden(value: boolean, source: string): void {
  if (value === hidden) return;
  hidden = value;
  document.documentElement.classList.toggle("app-hidden", value);
  console.debug(`[app-visibility] ${value ? "hidden" : "shown"} (${source})`);
  for (const listener of Array.from(listeners)) {
    try {
      listener(value);
    } catch (e) {
      console.error("[app-visibility] listener threw", e);
    }
  }
}

// Set up once when the page's script loads, before anything renders.
export function initVisibilityTracker(): void {
  if (started) return;
  started = true;
  document.addEventListener("visibilitychange", () => setAppHidden(document.hidden, "visibilitychange"));
  listenEvent<string>("launcher://visibility", (payload) =>
    setAppHidden(payload === "hidden", "launcher://visibility"),
  ).catch((e) => console.error("[app-visibility] could not follow launcher://visibility", e));
  setAppHidden(document.hidden, "init");
}

// Tests only: back to the state of a freshly loaded page.
export function resetVisibilityTracker(): void {
  hidden = false;
  started = false;
  listeners.clear();
  document.documentElement.classList.remove("app-hidden");
}
