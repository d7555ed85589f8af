// A decorative frame over the window's edges that lets every click through: a thin border, four
// corner brackets (redrawn when the window is resized) and a light running along the edge. It is
// placed in the window-sized root of a screen rather than fixed: with accelerated compositing a
// fixed element is a layer of its own, and a window-sized one doubled what each of the light's
// steps cost to composite.
import { useEffect, useRef, useState } from "react";
import { onVisibilityChange } from "../framework/visibility";
import { DECORATION_TICK_MS, useDecorationTick } from "./decorationTicks";

// The light goes once round the window in 8 s. It moves in ticks rather than on every frame:
// without accelerated compositing each frame the web view draws costs the same few
// milliseconds however little changed, and a light that steps ten times a second keeps an idle
// window near no processor time.
export const LIGHT_ROUND_MS = 8000;
export const LIGHT_TICK_MS = DECORATION_TICK_MS;
// A gap longer than this between two ticks (a clock change, a page too busy to tick) moves the
// light by this much only.
const LIGHT_MAX_STEP_MS = 1000;

function windowSize() {
  return { w: window.innerWidth, h: window.innerHeight };
}

// Places the light `place` of the way round (0 to 1) in a window of the given size: each span is
// moved by a transform in pixels along its edge's track, clockwise from the top-left corner (the
// top edge starts at 0, the right one at w, the bottom one, right to left, at w + h, the left one,
// bottom to top, at 2w + h; the light is a fifteenth of the way round long). The transforms are
// set on the spans themselves: a place kept in a CSS custom property that the spans' rules read
// through var() made the web process grow by several megabytes a minute, for as long as the
// light ran.
export function placeLight(spans: ArrayLike<HTMLElement>, place: number, w: number, h: number): void {
  const round = 2 * (w + h);
  const at = place * round;
  const length = round / 15;
  const moves = [
    `translateX(${at.toFixed(1)}px)`,
    `translateX(${(at - round).toFixed(1)}px)`,
    `translateY(${(at - w).toFixed(1)}px)`,
    `translateX(${(2 * w + h - length - at).toFixed(1)}px)`,
    `translateY(${(round - length - at).toFixed(1)}px)`,
  ];
  for (let i = 0; i < moves.length && i < spans.length; i++) spans[i].style.transform = moves[i];
}

// Where the light is on its way round, from 0 to 1, shown in the element's data-place attribute.
// It advances by the time the window was shown, so a hidden window stops it and showing the
// window goes on from where it stopped.
function useRunningLight() {
  const element = useRef<HTMLDivElement>(null);
  const place = useRef(0);
  const last = useRef<number | null>(null);
  useDecorationTick(() => {
    const now = Date.now();
    const step = last.current === null ? 0 : Math.min(Math.max(now - last.current, 0), LIGHT_MAX_STEP_MS);
    last.current = now;
    place.current = (place.current + step / LIGHT_ROUND_MS) % 1;
    const light = element.current;
    if (!light) return;
    light.dataset.place = place.current.toFixed(5);
    placeLight(light.querySelectorAll("span"), place.current, window.innerWidth, window.innerHeight);
  });
  useEffect(
    () =>
      onVisibilityChange((hidden) => {
        if (hidden) last.current = null;
      }),
    [],
  );
  return element;
}

// The running light: a short light in a clipped track along each edge, so that a tick changes
// a few pixels rather than the whole window. The top edge holds a second light for the stretch
// where the light comes round the top-left corner. The spans are in the order placeLight moves
// them.
function BorderLight() {
  const element = useRunningLight();
  return (
    <div ref={element} data-testid="border-light" data-place="0">
      <div className="border-light border-light-top">
        <span />
        <span />
      </div>
      <div className="border-light border-light-right">
        <span />
      </div>
      <div className="border-light border-light-bottom">
        <span />
      </div>
      <div className="border-light border-light-left">
        <span />
      </div>
    </div>
  );
}

export function BorderFrame() {
  const [{ w, h }, setSize] = useState(windowSize);
  useEffect(() => {
    const onResize = () => setSize(windowSize());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const arm = 18;
  const i = 0.5;
  const corners = [
    `M${i},${arm} V${i} H${arm}`,
    `M${w - arm},${i} H${w - i} V${arm}`,
    `M${w - i},${h - arm} V${h - i} H${w - arm}`,
    `M${arm},${h - i} H${i} V${h - arm}`,
  ];
  return (
    <div aria-hidden="true" data-testid="border-frame" className="pointer-events-none absolute inset-0 z-[70]">
      <svg className="absolute inset-0" width={w} height={h} viewBox={`0 0 ${w} ${h}`}>
        <rect x={i} y={i} width={Math.max(0, w - 1)} height={Math.max(0, h - 1)} fill="none" stroke="rgba(225,35,53,0.18)" strokeWidth="1" />
        {corners.map((d) => (
          <path key={d} d={d} fill="none" stroke="rgba(225,35,53,0.6)" strokeWidth="2" />
        ))}
      </svg>
      <BorderLight />
    </div>
  );
}
