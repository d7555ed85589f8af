// A decorative frame over the window's edges that lets every click through: a thin border, four
// corner brackets and a light running along the edge; redrawn when the window is resized.
import { useEffect, useState } from "react";

function windowSize() {
  return { w: window.innerWidth, h: window.innerHeight };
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
    <svg
      aria-hidden="true"
      data-testid="border-frame"
      className="pointer-events-none fixed inset-0 z-[70]"
      width={w}
      height={h}
      viewBox={`0 0 ${w} ${h}`}
    >
      <rect x={i} y={i} width={Math.max(0, w - 1)} height={Math.max(0, h - 1)} fill="none" stroke="rgba(225,35,53,0.18)" strokeWidth="1" />
      {corners.map((d) => (
        <path key={d} d={d} fill="none" stroke="rgba(225,35,53,0.6)" strokeWidth="2" />
      ))}
      <rect
        className="border-tracer-path"
        x={i}
        y={i}
        width={Math.max(0, w - 1)}
        height={Math.max(0, h - 1)}
        fill="none"
        stroke="rgba(240,53,74,0.7)"
        strokeWidth="1.5"
        pathLength={3000}
      />
    </svg>
  );
}
