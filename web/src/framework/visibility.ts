// The visibility tracker: whether the launcher window is hidden, fed by the document's own
// visibility and the launcher's `launcher://visibility` event; the latest notice wins.
import { create } from "zustand";
import { listenEvent } from "./bridge";

type Listener = (hidden: boolean) => void;

interface Visibility {
  hidden: boolean;
  // Whether the tracker follows the document and the launcher yet.
  started: boolean;
  listeners: ReadonlySet<Listener>;
}

const visibility = create<Visibility>(() => ({ hidden: false, started: false, listeners: new Set() }));

// The document's class follows the flag, whoever changes it.
visibility.subscribe((now, before) => {
  if (now.hidden !== before.hidden) document.documentElement.classList.toggle("app-hidden", now.hidden);
});

export function isAppHidden(): boolean {
  return visibility.getState().hidden;
}

// Adds a listener called with the new flag on every change; returns the operation removing it.
export function onVisibilityChange(listener: Listener): () => void {
  // A listener added twice is still called once per change and removed by either call.
  const wrapped: Listener = (h) => listener(h);
  visibility.setState((s) => ({ listeners: new Set(s.listeners).add(wrapped) }));
  return () => {
    visibility.setState((s) => {
      const listeners = new Set(s.listeners);
      listeners.delete(wrapped);
      return { listeners };
    });
  };
}

// Changes the flag; the same value twice notifies nobody.
export function setAppHidden(value: boolean, source: string): void {
  if (value === visibility.getState().hidden) return;
  visibility.setState({ hidden: value });
  console.debug(`[app-visibility] ${value ? "hidden" : "shown"} (${source})`);
  for (const listener of visibility.getState().listeners) {
    try {
      listener(value);
    } catch (e) {
      console.error("[app-visibility] listener threw", e);
    }
  }
}

// Set up once when the page's script loads, before anything renders.
export function initVisibilityTracker(): void {
  if (visibility.getState().started) return;
  visibility.setState({ started: true });
  document.addEventListener("visibilitychange", () => setAppHidden(document.hidden, "visibilitychange"));
  listenEvent("launcher://visibility", (payload) =>
    setAppHidden(payload === "hidden", "launcher://visibility"),
  ).catch((e) => console.error("[app-visibility] could not follow launcher://visibility", e));
  setAppHidden(document.hidden, "init");
}
