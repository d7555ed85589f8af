// Runs a task now and then every period while the window is shown. Hidden stops the timer;
// shown runs the task at once and starts the timer again. The latest task given is the one
// called, so a screen may pass a new task on every redraw without restarting the timer.
import { useEffect, useLayoutEffect, useRef } from "react";
import { isAppHidden, onVisibilityChange } from "../framework/visibility";

export function useVisibleInterval(task: () => unknown, periodMs: number): void {
  const latest = useRef(task);
  useLayoutEffect(() => {
    latest.current = task;
  });

  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | null = null;
    const run = () => {
      try {
        const result = latest.current();
        // An asynchronous failure is the task's own business; keep it from going unhandled.
        if (result && typeof (result as Promise<unknown>).catch === "function") (result as Promise<unknown>).catch(() => {});
      } catch {
        // A task that throws while it starts is swallowed.
      }
    };
    const start = () => {
      if (timer === null) timer = setInterval(run, periodMs);
    };
    const stop = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    if (!isAppHidden()) {
      run();
      start();
    }
    const off = onVisibilityChange((hidden) => {
      if (hidden) stop();
      else {
        run();
        start();
      }
    });
    return () => {
      stop();
      off();
    };
  }, [periodMs]);
}
