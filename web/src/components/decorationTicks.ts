// One clock for the decorations that move while the window is at rest (the edge light, a pulsing
// dot): every task runs in the same tick, so the web view draws one frame per tick for all of them
// rather than one for each. Without accelerated compositing a frame costs the same few
// milliseconds however little of it changed. While the window is hidden the clock stops; shown
// again, every task runs at once and the clock starts anew.
import { useEffect, useLayoutEffect, useRef } from "react";
import { isAppHidden, onVisibilityChange } from "../framework/visibility";

export const DECORATION_TICK_MS = 100;

const tasks = new Set<() => void>();
let timer: ReturnType<typeof setInterval> | null = null;
let stopFollowing: (() => void) | null = null;

function runAll() {
  for (const task of Array.from(tasks)) {
    try {
      task();
    } catch (e) {
      console.error("[decoration] tick failed", e);
    }
  }
}

function start() {
  if (timer === null && !isAppHidden()) timer = setInterval(runAll, DECORATION_TICK_MS);
}

function stop() {
  if (timer !== null) clearInterval(timer);
  timer = null;
}

// Runs `task` now (unless the window is hidden) and on every tick; answers the operation that
// removes it. The clock runs only while some task is on it.
export function onDecorationTick(task: () => void): () => void {
  const entry = () => task();
  tasks.add(entry);
  stopFollowing ??= onVisibilityChange((hidden) => {
    if (hidden) stop();
    else {
      runAll();
      start();
    }
  });
  if (!isAppHidden()) entry();
  start();
  return () => {
    tasks.delete(entry);
    if (tasks.size) return;
    stop();
    stopFollowing?.();
    stopFollowing = null;
  };
}

// The hook form: the latest task given is the one run.
export function useDecorationTick(task: () => void): void {
  const latest = useRef(task);
  useLayoutEffect(() => {
    latest.current = task;
  });
  useEffect(() => onDecorationTick(() => latest.current()), []);
}
