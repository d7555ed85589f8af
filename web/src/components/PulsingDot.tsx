// A small round dot that pulses as the theme's pulse animation does (opacity 1, 0.5 at the middle,
// 1, over 2 s, each half eased by cubic-bezier(.4,0,.6,1), endlessly), while `pulsing`. The page
// moves it in ticks of its own opacity rather than by a CSS animation: without accelerated
// compositing the web view draws a whole frame for a running CSS animation 60 times a second, and
// a pulsing dot standing under a failed patch kept the idle Library at several times its cost.
// It moves on the decorations' clock, in the same ticks as the edge light, and rests while the
// window is hidden.
import { useRef } from "react";
import { DECORATION_TICK_MS, useDecorationTick } from "./decorationTicks";

export const PULSE_MS = 2000;
export const PULSE_TICK_MS = DECORATION_TICK_MS;

// The CSS timing function cubic-bezier(x1, y1, x2, y2) at progress x (0 to 1).
function cubicBezier(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const at = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  // x grows with t for control points within 0 to 1: halve the range down to the t that gives x.
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (at(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return at((lo + hi) / 2, y1, y2);
}

// The dot's opacity `ms` into a pulse.
export function pulseOpacity(ms: number): number {
  const phase = (((ms % PULSE_MS) + PULSE_MS) % PULSE_MS) / (PULSE_MS / 2); // 0 to 2
  const eased = cubicBezier(0.4, 0, 0.6, 1, phase <= 1 ? phase : phase - 1);
  return phase <= 1 ? 1 - 0.5 * eased : 0.5 + 0.5 * eased;
}

type DotProps = { className?: string; testId?: string };

function Pulse({ className = "", testId }: DotProps) {
  const dot = useRef<HTMLSpanElement>(null);
  const time = useRef(0);
  useDecorationTick(() => {
    if (!dot.current) return;
    dot.current.style.opacity = pulseOpacity(time.current).toFixed(3);
    time.current = (time.current + PULSE_TICK_MS) % PULSE_MS;
  });
  return <span ref={dot} className={`inline-block rounded-full ${className}`} data-pulsing="true" data-testid={testId} />;
}

// A dot that rests runs no timer.
export function PulsingDot({ pulsing, ...props }: DotProps & { pulsing: boolean }) {
  if (pulsing) return <Pulse {...props} />;
  return <span className={`inline-block rounded-full ${props.className ?? ""}`} data-pulsing="false" data-testid={props.testId} />;
}
