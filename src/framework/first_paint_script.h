// The script that tells the application when the page first painted: the first contentful paint
// as the page records it, or else two frames after the load. It posts {"firstPaint":true} once
// through `handler`, which the surrounding script defines. Shared by the launcher's private
// script world (test builds) and the bare window the first-paint benchmark compares it with.
#pragma once

namespace vx::framework {

inline constexpr const char *kFirstPaintScript = R"JS(let reported = false;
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

} // namespace vx::framework
